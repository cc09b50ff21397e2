#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "http/curl_handles.h"

namespace velmora {

// A bounded set of curl easy handles shared by the threads of one client.
// A handle keeps its open connection between requests, so reusing handles
// is what reuses connections; the bound caps the connections to the store.
class S3HandlePool final {
 public:
  explicit S3HandlePool(std::size_t capacity);
  ~S3HandlePool();
  S3HandlePool(const S3HandlePool&) = delete;
  S3HandlePool& operator=(const S3HandlePool&) = delete;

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
    friend class S3HandlePool;
    Lease(S3HandlePool* pool, CURL* handle) : pool_(pool), handle_(handle) {}
    S3HandlePool* pool_;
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
