#include "host/ingest/rate_limit.h"

#include <algorithm>
#include <cmath>

namespace velmora::host {

std::optional<std::chrono::seconds> RateLimit::take(const std::string& key, Clock::time_point now) {
  const double capacity = perMinute_;
  const double perSecond = capacity / 60.0;
  std::lock_guard lock(mutex_);
  // Buckets that have filled up again are no different from new ones.
  if (now - lastPrune_ > std::chrono::minutes(1)) {
    std::erase_if(buckets_, [&](const auto& entry) {
      return now - entry.second.filled > std::chrono::minutes(1);
    });
    lastPrune_ = now;
  }
  auto [found, fresh] = buckets_.try_emplace(key, Bucket{capacity, now});
  Bucket& bucket = found->second;
  if (!fresh) {
    const double elapsed = std::chrono::duration<double>(now - bucket.filled).count();
    bucket.tokens = std::min(capacity, bucket.tokens + elapsed * perSecond);
    bucket.filled = now;
  }
  if (bucket.tokens >= 1.0) {
    bucket.tokens -= 1.0;
    return std::nullopt;
  }
  const double wait = (1.0 - bucket.tokens) / perSecond;
  return std::chrono::seconds(std::max<long long>(1, static_cast<long long>(std::ceil(wait))));
}

}  // namespace velmora::host
