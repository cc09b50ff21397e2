#include "http/curl_handle_pool.h"

#include <utility>

namespace velmora {

CurlHandlePool::CurlHandlePool(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

CurlHandlePool::~CurlHandlePool() = default;

CurlHandlePool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), handle_(std::exchange(other.handle_, nullptr)) {}

CurlHandlePool::Lease::~Lease() {
  if (pool_ != nullptr) pool_->Return(handle_);
}

CurlHandlePool::Lease CurlHandlePool::Acquire() {
  std::unique_lock lock(mutex_);
  returned_.wait(lock, [this] { return lent_ < capacity_; });
  ++lent_;
  if (!idle_.empty()) {
    CURL* handle = idle_.back().release();
    idle_.pop_back();
    return Lease(this, handle);
  }
  lock.unlock();
  // A null handle still holds its place, so the count stays right.
  return Lease(this, CurlEasyInit());
}

void CurlHandlePool::Return(CURL* handle) {
  {
    std::lock_guard lock(mutex_);
    if (handle != nullptr) {
      // reset forgets the options of the last request but keeps the
      // connection, DNS and TLS session caches: what makes reuse pay.
      CurlEasyReset(handle);
      idle_.emplace_back(handle);
    }
    --lent_;
  }
  returned_.notify_one();
}

}  // namespace velmora
