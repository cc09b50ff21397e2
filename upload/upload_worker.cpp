#include "upload/upload_worker.h"

#include <system_error>

namespace velmora {

UploadWorker::~UploadWorker() { Stop(); }

bool UploadWorker::Add(Batch batch) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    anyAdded_ = true;
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        return false;
      }
    }
    waiting_.push_back(std::move(batch));
  }
  changed_.notify_all();
  return true;
}

void UploadWorker::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    waiting_.clear();
  }
  stop_->Request();
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool UploadWorker::Idle() const {
  std::lock_guard lock(mutex_);
  return waiting_.empty() && !running_;
}

bool UploadWorker::AnyAdded() const {
  std::lock_guard lock(mutex_);
  return anyAdded_;
}

void UploadWorker::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopped_ || !waiting_.empty(); });
    if (stopped_) return;
    Batch batch = std::move(waiting_.front());
    waiting_.pop_front();
    running_ = true;
    lock.unlock();
    // A batch lists its own failures; anything thrown past it must still
    // not end the worker, nor the program.
    try {
      batch(stop_);
    } catch (...) {
    }
    // Whatever the batch held goes before it counts as ended.
    batch = nullptr;
    lock.lock();
    running_ = false;
  }
}

}  // namespace velmora
