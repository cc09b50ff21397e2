#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "http/curl_handles.h"

namespace velmora {

// A bounded set of curl easy handles shared by the threads of one client
// (the host's S3 store). A handle keeps its open connection between
// requests, so reusing handles is what reuses connections; the bound caps
// the connections to the server. A handle comes reset: its user sets it up
// afresh, safe defaults first (curl_defaults.h).
class CurlHandlePool final {
 public:
  explicit CurlHandlePool(std::size_t capacity);
  ~CurlHandlePool();
  CurlHandlePool(const CurlHandlePool&) = delete;
  CurlHandlePool& operator=(const CurlHandlePool&) = delete;

  // One handle, lent to one thread until the lease ends.
  class Lease final {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();
    // Null when curl could not make a handle.
    CURL* get() const { return handle_; }

   private:
    friend class CurlHandlePool;
    Lease(CurlHandlePool* pool, CURL* handle) : pool_(pool), handle_(handle) {}
    CurlHandlePool* pool_;
    CURL* handle_;
  };

  // Waits while every handle is lent out.
  Lease Acquire();

 private:
  void Return(CURL* handle);

  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<CurlEasy> idle_;
  std::size_t lent_ = 0;
  const std::size_t capacity_;
};

}  // namespace velmora
