#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace velmora::host {

// At most `perMinute` events a minute for each key (an address, a token),
// as a bucket that fills again evenly over the minute: a burst of
// `perMinute` at once, then one every 60 s / perMinute. Safe from any
// thread; the buckets of quiet keys are forgotten.
class RateLimit final {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RateLimit(unsigned perMinute) : perMinute_(perMinute) {}

  // Takes one event for `key` now, or says how long to wait for the next
  // (at least a second).
  std::optional<std::chrono::seconds> take(const std::string& key,
                                           Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point filled;
  };

  const unsigned perMinute_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  Clock::time_point lastPrune_{};
};

}  // namespace velmora::host
