#include "http/send_progress.h"

namespace velmora {

void SendProgressThrottle::Offer(std::int64_t sent, std::int64_t total, Clock::time_point now) {
  if (observer_ == nullptr || !*observer_ || finished_ || total <= 0) return;
  if (sent > total) sent = total;
  const bool whole = sent == total;
  const bool due = !reported_ || (sent > lastSent_ && now - lastAt_ >= interval_);
  if (!whole && !due) return;
  reported_ = true;
  finished_ = whole;
  lastSent_ = sent;
  lastAt_ = now;
  try {
    (*observer_)(sent, total);
  } catch (...) {
    // Progress is only shown; a failing observer must not fail the upload.
  }
}

void SendProgressThrottle::Restart() {
  reported_ = false;
  finished_ = false;
  lastSent_ = 0;
  lastAt_ = {};
}

}  // namespace velmora
