#include "host/s3/s3_handle_pool.h"

#include <utility>

namespace velmora {

S3HandlePool::S3HandlePool(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

S3HandlePool::~S3HandlePool() = default;

S3HandlePool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), handle_(std::exchange(other.handle_, nullptr)) {}

S3HandlePool::Lease::~Lease() {
  if (pool_ != nullptr) pool_->Return(handle_);
}

S3HandlePool::Lease S3HandlePool::Acquire() {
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

void S3HandlePool::Return(CURL* handle) {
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
