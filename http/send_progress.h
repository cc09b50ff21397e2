#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace velmora {

// Told, on the thread that runs the request, how much of the request body
// has gone out: bytes sent so far and the body's whole size.
using SendProgress = std::function<void(std::int64_t sent, std::int64_t total)>;

// Asked on the thread that runs a request, about once a second and
// whenever bytes move, whether it is still wanted: false ends it at once
// (a window that closes, a batch that is stopped), so that nothing waits
// for a host that has stopped reading.
using StillWanted = std::function<bool()>;

// The least time between two reports, so that an observer that repaints a
// window or a terminal is not called for every packet.
inline constexpr std::chrono::milliseconds kSendProgressInterval{100};

// Passes on only some of the counts a transfer offers: the first one once
// the body's size is known, then one whenever the interval has passed and
// more has been sent, and always the one where the whole body has gone out
// (once). A transfer that goes out again (a redirect's next hop) starts
// over with Restart.
class SendProgressThrottle final {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SendProgressThrottle(const SendProgress* observer,
                                std::chrono::milliseconds interval = kSendProgressInterval)
      : observer_(observer), interval_(interval) {}

  // Offers the counts curl reports at `now`. An exception thrown by the
  // observer ends here: it must not unwind through curl.
  void Offer(std::int64_t sent, std::int64_t total, Clock::time_point now = Clock::now());
  void Restart();

 private:
  const SendProgress* observer_;
  std::chrono::milliseconds interval_;
  bool reported_ = false;
  bool finished_ = false;
  std::int64_t lastSent_ = 0;
  Clock::time_point lastAt_{};
};

}  // namespace velmora
