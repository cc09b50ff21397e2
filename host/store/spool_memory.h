#pragma once

#include <atomic>
#include <cstddef>

namespace velmora::host {

// Room for small uploads to wait in memory instead of in a spool file, for
// a store that only ever reads the file back: a file costs its creation,
// a write, a read back and its removal, which for a small picture is as
// much as the rest of its way in. At most `slots` uploads are held at once,
// each of at most `bytesEach`; the others, and any that grow past that,
// wait in files as before. Safe from any thread.
class SpoolMemory {
 public:
  SpoolMemory(std::size_t slots, std::size_t bytesEach) : free_(slots), bytesEach_(bytesEach) {}

  std::size_t bytesEach() const { return bytesEach_; }
  // Takes a slot; false when all are taken.
  bool take() {
    std::size_t free = free_.load(std::memory_order_relaxed);
    while (free > 0) {
      if (free_.compare_exchange_weak(free, free - 1, std::memory_order_acquire)) return true;
    }
    return false;
  }
  void giveBack() { free_.fetch_add(1, std::memory_order_release); }

 private:
  std::atomic<std::size_t> free_;
  const std::size_t bytesEach_;
};

}  // namespace velmora::host
