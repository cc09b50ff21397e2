#include "http/curl_library.h"

#include <dlfcn.h>

#include <string>

namespace velmora {
namespace {

constexpr const char* kCurlSoname = "libcurl.so.4";

// What stands in for every function of a library that could not be used:
// each fails as curl does when it cannot start, and the owners' free
// functions have nothing to free, since no handle was ever made.
namespace unusable {

CURL* EasyInit() { return nullptr; }
CURLcode EasySetopt(CURL*, CURLoption, ...) { return CURLE_FAILED_INIT; }
CURLcode EasyGetinfo(CURL*, CURLINFO, ...) { return CURLE_FAILED_INIT; }
CURLcode EasyPerform(CURL*) { return CURLE_FAILED_INIT; }
void EasyReset(CURL*) {}
void EasyCleanup(CURL*) {}
const char* EasyStrerror(CURLcode) { return "libcurl is not loaded"; }
curl_slist* SlistAppend(curl_slist*, const char*) { return nullptr; }
void SlistFreeAll(curl_slist*) {}
CURLSH* ShareInit() { return nullptr; }
CURLSHcode ShareSetopt(CURLSH*, CURLSHoption, ...) { return CURLSHE_NOT_BUILT_IN; }
CURLSHcode ShareCleanup(CURLSH*) { return CURLSHE_OK; }
CURLU* Url() { return nullptr; }
CURLUcode UrlSet(CURLU*, CURLUPart, const char*, unsigned int) { return CURLUE_OUT_OF_MEMORY; }
CURLUcode UrlGet(CURLU*, CURLUPart, char**, unsigned int) { return CURLUE_OUT_OF_MEMORY; }
void UrlCleanup(CURLU*) {}
void Free(void*) {}
CURLcode EasyPause(CURL*, int) { return CURLE_FAILED_INIT; }
CURLM* MultiInit() { return nullptr; }
CURLMcode MultiSetopt(CURLM*, CURLMoption, ...) { return CURLM_BAD_HANDLE; }
CURLMcode MultiAddHandle(CURLM*, CURL*) { return CURLM_BAD_HANDLE; }
CURLMcode MultiRemoveHandle(CURLM*, CURL*) { return CURLM_BAD_HANDLE; }
CURLMcode MultiSocketAction(CURLM*, curl_socket_t, int, int*) { return CURLM_BAD_HANDLE; }
CURLMsg* MultiInfoRead(CURLM*, int* left) {
  *left = 0;
  return nullptr;
}
CURLMcode MultiCleanup(CURLM*) { return CURLM_OK; }

constexpr CurlFunctions kFunctions{EasyInit,
                                   EasySetopt,
                                   EasyGetinfo,
                                   EasyPerform,
                                   EasyReset,
                                   EasyCleanup,
                                   EasyStrerror,
                                   SlistAppend,
                                   SlistFreeAll,
                                   ShareInit,
                                   ShareSetopt,
                                   ShareCleanup,
                                   Url,
                                   UrlSet,
                                   UrlGet,
                                   UrlCleanup,
                                   Free,
                                   EasyPause,
                                   MultiInit,
                                   MultiSetopt,
                                   MultiAddHandle,
                                   MultiRemoveHandle,
                                   MultiSocketAction,
                                   MultiInfoRead,
                                   MultiCleanup};

}  // namespace unusable

// Looks the functions up one by one; the first that is missing is the
// failure, and the rest are not looked for.
class Resolver {
 public:
  Resolver(void* library, const char* soname) : library_(library), soname_(soname) {}

  template <typename Function>
  void operator()(Function& slot, const char* name) {
    if (!failure_.empty()) return;
    ::dlerror();
    void* symbol = ::dlsym(library_, name);
    if (symbol == nullptr) {
      const char* why = ::dlerror();
      failure_ = soname_ + " lacks " + name + (why != nullptr ? std::string(": ") + why : "");
      return;
    }
    slot = reinterpret_cast<Function>(symbol);
  }

  const std::string& failure() const { return failure_; }

 private:
  void* library_;
  std::string soname_;
  std::string failure_;
};

}  // namespace

CurlLoad LoadCurl(const char* soname) {
  CurlLoad load{unusable::kFunctions, {}};
  // Local, so that a test program that links libcurl itself sees one copy
  // of every curl symbol: its own.
  void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    load.failure = std::string("cannot load ") + soname + ": " + (why != nullptr ? why : "");
    return load;
  }

  CurlFunctions found = unusable::kFunctions;
  decltype(&curl_global_init) globalInit = nullptr;
  Resolver resolve(library, soname);
  resolve(globalInit, "curl_global_init");
  resolve(found.easyInit, "curl_easy_init");
  resolve(found.easySetopt, "curl_easy_setopt");
  resolve(found.easyGetinfo, "curl_easy_getinfo");
  resolve(found.easyPerform, "curl_easy_perform");
  resolve(found.easyReset, "curl_easy_reset");
  resolve(found.easyCleanup, "curl_easy_cleanup");
  resolve(found.easyStrerror, "curl_easy_strerror");
  resolve(found.slistAppend, "curl_slist_append");
  resolve(found.slistFreeAll, "curl_slist_free_all");
  resolve(found.shareInit, "curl_share_init");
  resolve(found.shareSetopt, "curl_share_setopt");
  resolve(found.shareCleanup, "curl_share_cleanup");
  resolve(found.url, "curl_url");
  resolve(found.urlSet, "curl_url_set");
  resolve(found.urlGet, "curl_url_get");
  resolve(found.urlCleanup, "curl_url_cleanup");
  resolve(found.free, "curl_free");
  resolve(found.easyPause, "curl_easy_pause");
  resolve(found.multiInit, "curl_multi_init");
  resolve(found.multiSetopt, "curl_multi_setopt");
  resolve(found.multiAddHandle, "curl_multi_add_handle");
  resolve(found.multiRemoveHandle, "curl_multi_remove_handle");
  resolve(found.multiSocketAction, "curl_multi_socket_action");
  resolve(found.multiInfoRead, "curl_multi_info_read");
  resolve(found.multiCleanup, "curl_multi_cleanup");
  if (!resolve.failure().empty()) {
    load.failure = resolve.failure();
    ::dlclose(library);
    return load;
  }

  // Never undone: requests may run on other threads until the process ends.
  const CURLcode started = globalInit(CURL_GLOBAL_DEFAULT);
  if (started != CURLE_OK) {
    load.failure =
        std::string(soname) + " could not be initialised: " + found.easyStrerror(started);
    return load;
  }
  load.functions = found;
  return load;
}

namespace {

// Made by the first caller on any thread (the others wait for it) and never
// destroyed, for the same reason the library is never closed.
const CurlLoad& ProcessCurl() {
  static const CurlLoad* const load = new CurlLoad(LoadCurl(kCurlSoname));
  return *load;
}

}  // namespace

const CurlFunctions& Curl() { return ProcessCurl().functions; }

const std::string& CurlLoadFailure() { return ProcessCurl().failure; }

}  // namespace velmora
