#pragma once

#include <memory>

namespace velmora {

// The one deleter for C library handles: `Free` is the library's own release
// function (curl_easy_cleanup, X509_free, fclose, ...).
template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* handle) const {
    Free(handle);
  }
};

// A move-only owner of a C handle, released with `Free` when it goes.
template <typename T, auto Free>
using CHandle = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace velmora
