#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "http/http_request.h"
#include "upload/upload_outcome.h"

namespace velmora {

// Waits `delay` before the next attempt; returns false when the upload is
// no longer wanted meanwhile, which ends it.
using RetryWait = std::function<bool(std::chrono::seconds delay)>;

struct RetryLimits {
  // The reply deadline: the waits together never pass it.
  long replySeconds = 120;
  // Attempts after the first.
  int retries = 2;
  // Asked during the default wait, about once a second.
  StillWanted stillWanted = {};
  // empty: sleeps, asking stillWanted about once a second. Tests give their
  // own, so that none waits in real time.
  RetryWait wait = {};
  // The time an HTTP date is measured from; empty: the system clock.
  std::function<std::chrono::system_clock::time_point()> now = {};
};

// The delay a Retry-After value asks for: whole seconds, or an HTTP date
// (IMF-fixdate, RFC 850 or asctime form) counted from `now` (0 when past).
// Nothing for a value that is neither.
std::optional<std::chrono::seconds> RetryAfterDelay(std::string_view value,
                                                    std::chrono::system_clock::time_point now);

// Runs `attempt` with a fresh exchange, and again after a 429 or 503 reply
// that carries Retry-After, at most `limits.retries` times and only while
// the wait still fits within the reply deadline; then that reply's status is
// the cause (HttpStatus, with the wait asked in `detail`). `attempt` fills
// the exchange (its status and raw reply headers are read here) and tells
// what became of the upload.
UploadOutcome WithRetryAfter(const std::function<UploadOutcome(HttpExchange&)>& attempt,
                             const RetryLimits& limits);

}  // namespace velmora
