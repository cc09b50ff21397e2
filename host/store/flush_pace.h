#pragma once

#include <atomic>
#include <chrono>

namespace velmora::host {

// How long storing a picture (its flushes and rename) has been taking
// lately. On a disk whose flushes return at once (battery-backed cache,
// tmpfs) handing the work to another thread and back costs more than the
// work; on a disk that makes a flush wait for the platter it is the other
// way round. One slow store is enough to count as slow again.
class FlushPace final {
 public:
  // A store quicker than this may run on a thread that serves connections.
  static constexpr std::chrono::microseconds kQuick{250};
  // Stores in a row that must each have been quick.
  static constexpr unsigned kStreak = 16;

  void record(std::chrono::steady_clock::duration took);
  bool quick() const { return streak_.load(std::memory_order_relaxed) >= kStreak; }

 private:
  std::atomic<unsigned> streak_{0};
};

}  // namespace velmora::host
