#pragma once

#include <curl/curl.h>

#include <string>

namespace velmora {

// Why a transfer produced no reply: the curl result code and its words.
// code 0 means the transfer itself succeeded (whatever the HTTP status).
struct TransportFailure {
  int code = 0;
  std::string message;
  long osError = 0;  // the system's errno behind a failed connect, 0 when none
};

// Room for curl's own words about a failed transfer: lent to a handle as
// its CURLOPT_ERRORBUFFER, emptied before each transfer.
struct CurlErrorBuffer {
  char text[CURL_ERROR_SIZE] = "";

  void clear() { text[0] = '\0'; }
};

// The words for `code`: what curl wrote into `errorText` about this
// transfer when it wrote anything (null or empty: nothing), else the code's
// general words. The one place where a curl failure is put into words.
std::string CurlFailureWords(int code, const char* errorText = nullptr);

// The failure of the transfer on `handle` that ended with `code`, with the
// system's errno behind it.
TransportFailure TransportFailureOf(CURL* handle, CURLcode code, const char* errorText);

}  // namespace velmora
