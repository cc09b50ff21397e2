#pragma once

#include <curl/curl.h>

#include <memory>

namespace velmora {

// Owners for the curl handles of one request. A list must outlive every
// transfer that uses it, so a request declares its list before its handle:
// members and locals are destroyed in reverse, which frees the handle first,
// the way curl wants it.
struct CurlEasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

}  // namespace velmora
