#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <string_view>

namespace velmora {

// Limits every transfer of ours starts from.
inline constexpr long kConnectTimeoutSeconds = 30;
// A transfer that moves less than a byte a second for this long is given up.
inline constexpr long kStalledSeconds = 60;

// How long a transfer may take to connect, and how slow it may be for how
// long before it is given up. The client's requests use these values; the
// host's S3 store sets its own.
struct CurlLimits {
  std::chrono::milliseconds connect{std::chrono::seconds(kConnectTimeoutSeconds)};
  long lowSpeedBytes = 1;
  std::chrono::seconds lowSpeedTime{kStalledSeconds};
};

// The settings no transfer of ours may go without, whoever makes it (the
// client's requests and fetches, the host's S3 store on threads or on a
// loop): no signals (we run on several threads), http and https only (also
// for redirects), the connect and stall limits, and TLS peers always
// verified, name included. Call it after every reset of a handle.
void ApplySafeDefaults(CURL* handle, const CurlLimits& limits = {});

// Makes `handle` trust the system's authorities plus VELMORA_CA_FILE's for
// a hop to `url` when it is https; a plain-http hop pays nothing for them.
// Both request loops follow redirects themselves and call this for every
// hop. Returns the extra trust file in use, empty when none (see
// TrustSystemAndExtraAuthorities).
std::string TrustForHop(CURL* handle, std::string_view url, const std::string& extraFile = {});

}  // namespace velmora
