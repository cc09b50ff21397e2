#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace velmora {

// Limits every transfer of ours starts from.
inline constexpr long kConnectTimeoutSeconds = 30;
// A transfer that moves less than a byte a second for this long is given up.
inline constexpr long kStalledSeconds = 60;

// The settings no request of ours may go without: no signals (we run on
// several threads), http and https only (also for redirects), the connect
// and stall limits above, and TLS peers always verified.
void ApplySafeDefaults(CURL* handle);

// Makes `handle` trust the system's authorities plus VELMORA_CA_FILE's for
// a hop to `url` when it is https; a plain-http hop pays nothing for them.
// Both request loops follow redirects themselves and call this for every
// hop. Returns the extra trust file in use, empty when none (see
// TrustSystemAndExtraAuthorities).
std::string TrustForHop(CURL* handle, std::string_view url);

}  // namespace velmora
