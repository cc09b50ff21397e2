#pragma once

#include <curl/curl.h>

#include "text/c_handle.h"

namespace velmora {

// Owners for the curl handles of one request. A list must outlive every
// transfer that uses it, so a request declares its list before its handle:
// members and locals are destroyed in reverse, which frees the handle first,
// the way curl wants it.
using CurlEasy = CHandle<CURL, curl_easy_cleanup>;
using CurlList = CHandle<curl_slist, curl_slist_free_all>;

}  // namespace velmora
