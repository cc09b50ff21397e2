#pragma once

#include <curl/curl.h>

#include <string>

namespace velmora {

// Limits every transfer of ours starts from.
inline constexpr long kConnectTimeoutSeconds = 30;
// A transfer that moves less than a byte a second for this long is given up.
inline constexpr long kStalledSeconds = 60;

// Whether a transfer can reach a TLS peer: an https URL, or a plain-http
// one that curl itself may redirect to https.
enum class TlsUse { kNever, kPossible };

// The settings no request of ours may go without: no signals (we run on
// several threads), http and https only (also for redirects), the connect
// and stall limits above, and TLS verified against the system's authorities
// plus VELMORA_CA_FILE's. The authorities are only loaded for a transfer
// that can use TLS: a plain-http request pays nothing for them. Returns the
// extra trust file in use, empty when none (see
// TrustSystemAndExtraAuthorities).
std::string ApplySafeDefaults(CURL* handle, TlsUse tls);

}  // namespace velmora
