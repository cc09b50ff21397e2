#pragma once

#include <curl/curl.h>

#include "http/curl_calls.h"
#include "text/c_handle.h"

namespace velmora {

// Owners for curl's handles. A list must outlive every transfer that uses
// it, so a request declares its list before its handle: members and locals
// are destroyed in reverse, which frees the handle first, the way curl
// wants it. Likewise an easy handle leaves its multi before the multi goes.
using CurlEasy = CHandle<CURL, CurlEasyCleanup>;
using CurlList = CHandle<curl_slist, CurlSlistFreeAll>;
using CurlMulti = CHandle<CURLM, CurlMultiCleanup>;
using CurlShare = CHandle<CURLSH, CurlShareCleanup>;
using CurlUrlParts = CHandle<CURLU, CurlUrlCleanup>;
// A string that curl made and the caller must give back to curl.
using CurlText = CHandle<char, CurlFree>;

// Puts `line` at the end of `list`. False when curl could not (out of
// memory); the list is then as it was.
inline bool AppendLine(CurlList& list, const char* line) {
  curl_slist* longer = CurlSlistAppend(list.get(), line);
  if (longer == nullptr) return false;
  // curl returns the same list, or a new one whose first entry is `line`.
  list.release();
  list.reset(longer);
  return true;
}

}  // namespace velmora
