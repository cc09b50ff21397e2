#include "http/curl_defaults.h"

#include <algorithm>

#include "http/curl_calls.h"
#include "http/trusted_cas.h"

namespace velmora {

void ApplySafeDefaults(CURL* handle, const CurlLimits& limits) {
  CurlEasySetOpt(handle, CURLOPT_NOSIGNAL, 1L);
  CurlEasySetOpt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  CurlEasySetOpt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  CurlEasySetOpt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  CurlEasySetOpt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
  CurlEasySetOpt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime.count()));
  CurlEasySetOpt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  CurlEasySetOpt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
}

std::string TrustForHop(CURL* handle, std::string_view url, const std::string& extraFile) {
  constexpr std::string_view kTls = "https://";
  const bool tls = url.size() >= kTls.size() &&
                   std::equal(kTls.begin(), kTls.end(), url.begin(), [](char a, char b) {
                     return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
                   });
  return tls ? TrustSystemAndExtraAuthorities(handle, extraFile) : std::string();
}

}  // namespace velmora
