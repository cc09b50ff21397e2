#include "http/curl_defaults.h"

#include <algorithm>

#include "http/trusted_cas.h"

namespace velmora {

void ApplySafeDefaults(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStalledSeconds);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
}

std::string TrustForHop(CURL* handle, std::string_view url) {
  constexpr std::string_view kTls = "https://";
  const bool tls = url.size() >= kTls.size() &&
                   std::equal(kTls.begin(), kTls.end(), url.begin(), [](char a, char b) {
                     return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
                   });
  return tls ? TrustSystemAndExtraAuthorities(handle) : std::string();
}

}  // namespace velmora
