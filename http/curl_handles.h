#pragma once

#include <curl/curl.h>

#include "http/curl_calls.h"
#include "text/c_handle.h"

namespace velmora {

// Owners for the curl handles of one request. A list must outlive every
// transfer that uses it, so a request declares its list before its handle:
// members and locals are destroyed in reverse, which frees the handle first,
// the way curl wants it.
using CurlEasy = CHandle<CURL, CurlEasyCleanup>;
using CurlList = CHandle<curl_slist, CurlSlistFreeAll>;

}  // namespace velmora
