#include "host/store/flush_pace.h"

namespace velmora::host {

void FlushPace::record(std::chrono::steady_clock::duration took) {
  if (took >= kQuick) {
    streak_.store(0, std::memory_order_relaxed);
    return;
  }
  // Capped, so that the count never wraps round to "slow" by itself.
  const unsigned streak = streak_.load(std::memory_order_relaxed);
  if (streak < kStreak) streak_.store(streak + 1, std::memory_order_relaxed);
}

}  // namespace velmora::host
