#include "http/curl_failure.h"

#include "http/curl_calls.h"

namespace velmora {

std::string CurlFailureWords(int code, const char* errorText) {
  if (errorText != nullptr && *errorText != '\0') return errorText;
  return CurlEasyStrError(static_cast<CURLcode>(code));
}

TransportFailure TransportFailureOf(CURL* handle, CURLcode code, const char* errorText) {
  long osError = 0;
  CurlEasyGetInfo(handle, CURLINFO_OS_ERRNO, &osError);
  return {static_cast<int>(code), CurlFailureWords(code, errorText), osError};
}

}  // namespace velmora
