#include "host/store/sweeper.h"

#include <cstdio>

namespace velmora::host {

Sweeper::Sweeper(UploadRecords& records, std::chrono::milliseconds interval)
    : records_(records), interval_(interval), thread_([this] { run(); }) {}

Sweeper::~Sweeper() { stop(); }

void Sweeper::stop() {
  records_.halt();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Sweeper::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    int removed = 0;
    try {
      removed = records_.sweep();
    } catch (const StoreError& error) {
      std::fprintf(stderr, "velmora-host: sweep: %s\n", error.what());
    }
    if (removed >= 0) {
      std::fprintf(stderr, "velmora-host: sweep done, %d picture%s removed\n", removed,
                   removed == 1 ? "" : "s");
    }
    lock.lock();
    wake_.wait_for(lock, interval_, [this] { return stopping_; });
  }
}

}  // namespace velmora::host
