#pragma once

// Typed calls into the libcurl of curl_library.h. They keep curl's names in
// this project's spelling, so that a program linking libcurl as well (the
// tests' own client) sees no second definition of a curl function.
//
// curl_easy_setopt and its kin read their argument with va_arg as the type
// the option's number stands for, so a wrong type is read as garbage. Here
// the option is checked against the argument when compiling, and integers
// are widened to the long or curl_off_t that curl reads.
#include <curl/curl.h>

#include <type_traits>

#include "http/curl_library.h"

namespace velmora {

namespace curl_argument {

enum class Kind { kLong, kObject, kFunction, kOffset, kBlob };

constexpr Kind KindOf(CURLoption option) {
  const int number = static_cast<int>(option);
  if (number < CURLOPTTYPE_OBJECTPOINT) return Kind::kLong;
  if (number < CURLOPTTYPE_FUNCTIONPOINT) return Kind::kObject;
  if (number < CURLOPTTYPE_OFF_T) return Kind::kFunction;
  if (number < CURLOPTTYPE_BLOB) return Kind::kOffset;
  return Kind::kBlob;
}

template <typename T>
constexpr bool kIsNumber = std::is_integral_v<T> || std::is_enum_v<T>;
template <typename T>
constexpr bool kIsFunction = std::is_pointer_v<T>&& std::is_function_v<std::remove_pointer_t<T>>;
template <typename T>
constexpr bool kIsObject = std::is_pointer_v<T> && !kIsFunction<T>;

template <typename T>
constexpr bool Fits(CURLoption option) {
  switch (KindOf(option)) {
    case Kind::kLong:
      return kIsNumber<T>;
    case Kind::kObject:
      return kIsObject<T> || std::is_null_pointer_v<T>;
    case Kind::kFunction:
      return kIsFunction<T> || std::is_null_pointer_v<T>;
    case Kind::kOffset:
      return std::is_integral_v<T>;
    case Kind::kBlob:
      return std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, curl_blob> &&
             std::is_pointer_v<T>;
  }
  return false;
}

template <typename T>
constexpr bool Fits(CURLINFO info) {
  switch (static_cast<int>(info) & CURLINFO_TYPEMASK) {
    case CURLINFO_STRING:
      return std::is_same_v<T, char**> || std::is_same_v<T, const char**>;
    case CURLINFO_LONG:
      return std::is_same_v<T, long*>;
    case CURLINFO_DOUBLE:
      return std::is_same_v<T, double*>;
    case CURLINFO_SLIST:  // also CURLINFO_PTR
      return std::is_pointer_v<T> && std::is_pointer_v<std::remove_pointer_t<T>>;
    case CURLINFO_SOCKET:
      return std::is_same_v<T, curl_socket_t*>;
    case CURLINFO_OFF_T:
      return std::is_same_v<T, curl_off_t*>;
  }
  return false;
}

template <typename T>
constexpr bool Fits(CURLSHoption option) {
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
      return std::is_same_v<T, curl_lock_data>;
    case CURLSHOPT_LOCKFUNC:
      return std::is_same_v<T, curl_lock_function>;
    case CURLSHOPT_UNLOCKFUNC:
      return std::is_same_v<T, curl_unlock_function>;
    case CURLSHOPT_USERDATA:
      return kIsObject<T>;
    default:
      return false;
  }
}

// Called only when an argument does not fit its option: not being
// constexpr, it turns the mistake into a compile error that names it.
void ArgumentDoesNotFitTheOption();

// An option (CURLoption, CURLINFO or CURLSHoption) known when compiling,
// checked against the type of the argument that goes with it.
template <typename Option, typename T>
class Checked {
 public:
  consteval Checked(Option option) : option_(option) {
    if (!Fits<T>(option)) ArgumentDoesNotFitTheOption();
  }
  constexpr Option get() const { return option_; }

 private:
  Option option_;
};

}  // namespace curl_argument

template <typename T>
using CurlOptionFor = std::type_identity_t<curl_argument::Checked<CURLoption, T>>;
template <typename T>
using CurlInfoFor = std::type_identity_t<curl_argument::Checked<CURLINFO, T>>;
template <typename T>
using CurlShareOptionFor = std::type_identity_t<curl_argument::Checked<CURLSHoption, T>>;

inline CURL* CurlEasyInit() { return Curl().easyInit(); }
inline CURLcode CurlEasyPerform(CURL* handle) { return Curl().easyPerform(handle); }
inline void CurlEasyReset(CURL* handle) { Curl().easyReset(handle); }
inline void CurlEasyCleanup(CURL* handle) { Curl().easyCleanup(handle); }
inline const char* CurlEasyStrError(CURLcode code) { return Curl().easyStrerror(code); }

template <typename T>
CURLcode CurlEasySetOpt(CURL* handle, CurlOptionFor<T> option, T value) {
  using curl_argument::Kind;
  const CURLoption number = option.get();
  if constexpr (curl_argument::kIsNumber<T>) {
    if (curl_argument::KindOf(number) == Kind::kOffset) {
      return Curl().easySetopt(handle, number, static_cast<curl_off_t>(value));
    }
    return Curl().easySetopt(handle, number, static_cast<long>(value));
  } else if constexpr (std::is_null_pointer_v<T>) {
    return Curl().easySetopt(handle, number, static_cast<void*>(nullptr));
  } else {
    return Curl().easySetopt(handle, number, value);
  }
}

template <typename T>
CURLcode CurlEasyGetInfo(CURL* handle, CurlInfoFor<T> info, T where) {
  return Curl().easyGetinfo(handle, info.get(), where);
}

inline curl_slist* CurlSlistAppend(curl_slist* list, const char* line) {
  return Curl().slistAppend(list, line);
}
inline void CurlSlistFreeAll(curl_slist* list) { Curl().slistFreeAll(list); }

inline CURLSH* CurlShareInit() { return Curl().shareInit(); }
inline CURLSHcode CurlShareCleanup(CURLSH* share) { return Curl().shareCleanup(share); }

template <typename T>
CURLSHcode CurlShareSetOpt(CURLSH* share, CurlShareOptionFor<T> option, T value) {
  if constexpr (std::is_enum_v<T>) {
    return Curl().shareSetopt(share, option.get(), static_cast<int>(value));  // read as an int
  } else {
    return Curl().shareSetopt(share, option.get(), value);
  }
}

inline CURLU* CurlUrl() { return Curl().url(); }
inline CURLUcode CurlUrlSet(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  return Curl().urlSet(url, part, text, flags);
}
inline CURLUcode CurlUrlGet(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  return Curl().urlGet(url, part, text, flags);
}
inline void CurlUrlCleanup(CURLU* url) { Curl().urlCleanup(url); }
inline void CurlFree(void* memory) { Curl().free(memory); }

inline CURLcode CurlEasyPause(CURL* handle, int bitmask) {
  return Curl().easyPause(handle, bitmask);
}
inline CURLM* CurlMultiInit() { return Curl().multiInit(); }
inline CURLMcode CurlMultiCleanup(CURLM* multi) { return Curl().multiCleanup(multi); }
inline CURLMcode CurlMultiAddHandle(CURLM* multi, CURL* handle) {
  return Curl().multiAddHandle(multi, handle);
}
inline CURLMcode CurlMultiRemoveHandle(CURLM* multi, CURL* handle) {
  return Curl().multiRemoveHandle(multi, handle);
}
inline CURLMcode CurlMultiSocketAction(CURLM* multi, curl_socket_t socket, int events,
                                       int* running) {
  return Curl().multiSocketAction(multi, socket, events, running);
}
inline CURLMsg* CurlMultiInfoRead(CURLM* multi, int* left) {
  return Curl().multiInfoRead(multi, left);
}
// The few multi options in use, each with the one type it takes.
inline CURLMcode CurlMultiSetOpt(CURLM* multi, CURLMoption option, long value) {
  return Curl().multiSetopt(multi, option, value);
}
inline CURLMcode CurlMultiSetOpt(CURLM* multi, CURLMoption option, void* value) {
  return Curl().multiSetopt(multi, option, value);
}
inline CURLMcode CurlMultiSetOpt(CURLM* multi, CURLMoption option, curl_socket_callback value) {
  return Curl().multiSetopt(multi, option, value);
}
inline CURLMcode CurlMultiSetOpt(CURLM* multi, CURLMoption option,
                                 curl_multi_timer_callback value) {
  return Curl().multiSetopt(multi, option, value);
}

}  // namespace velmora
