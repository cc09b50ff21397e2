#pragma once

// libcurl is opened by the first transfer, not at program start: with the
// thirty-odd libraries it pulls in (TLS, Kerberos, LDAP, SSH ...) it would
// add a fifth to the window's start-up and a sixth to its size before the
// user has asked for anything. <curl/curl.h> is used here and elsewhere for
// its types and constants only; calls go through curl_calls.h.
#include <curl/curl.h>

#include <string>

namespace velmora {

// libcurl's entry points that this program uses, as the loaded library has
// them.
struct CurlFunctions {
  decltype(&curl_easy_init) easyInit;
  decltype(&curl_easy_setopt) easySetopt;
  decltype(&curl_easy_getinfo) easyGetinfo;
  decltype(&curl_easy_perform) easyPerform;
  decltype(&curl_easy_reset) easyReset;
  decltype(&curl_easy_cleanup) easyCleanup;
  decltype(&curl_easy_strerror) easyStrerror;
  decltype(&curl_slist_append) slistAppend;
  decltype(&curl_slist_free_all) slistFreeAll;
  decltype(&curl_share_init) shareInit;
  decltype(&curl_share_setopt) shareSetopt;
  decltype(&curl_share_cleanup) shareCleanup;
  decltype(&curl_url) url;
  decltype(&curl_url_set) urlSet;
  decltype(&curl_url_get) urlGet;
  decltype(&curl_url_cleanup) urlCleanup;
  decltype(&curl_free) free;
  decltype(&curl_easy_pause) easyPause;
  decltype(&curl_multi_init) multiInit;
  decltype(&curl_multi_setopt) multiSetopt;
  decltype(&curl_multi_add_handle) multiAddHandle;
  decltype(&curl_multi_remove_handle) multiRemoveHandle;
  decltype(&curl_multi_socket_action) multiSocketAction;
  decltype(&curl_multi_info_read) multiInfoRead;
  decltype(&curl_multi_cleanup) multiCleanup;
};

// The outcome of opening one libcurl. When it could not be opened, lacks a
// function or does not initialise, `failure` says so and every function
// fails the way curl fails to start (no handle, CURLE_FAILED_INIT ...), so
// each request ends as a transport failure instead of a crash.
struct CurlLoad {
  CurlFunctions functions;
  std::string failure;  // empty when the library is ready
};

// Opens `soname` (kept open for the life of the process when it works),
// resolves every function and runs curl_global_init.
CurlLoad LoadCurl(const char* soname);

// The library every request of the process uses: libcurl.so.4, opened once
// by whichever thread asks first.
const CurlFunctions& Curl();

// Why that library cannot be used; empty when it can. Opens it if needed.
const std::string& CurlLoadFailure();

}  // namespace velmora
