#include "upload/upload_stop.h"

#include <system_error>
#include <thread>

namespace velmora {

void UploadStop::Request() {
  {
    std::lock_guard lock(mutex_);
    requested_ = true;
  }
  changed_.notify_all();
}

bool UploadStop::Requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

std::optional<UploadOutcome> UploadStop::Await(std::function<UploadOutcome()> upload) {
  struct Pending {
    std::optional<UploadOutcome> outcome;  // guarded by the stop's mutex
  };
  auto pending = std::make_shared<Pending>();
  try {
    // Detached on purpose: the caller waits for the outcome, not for the
    // thread, which holds nothing of the caller's and ends right after.
    std::thread([self = shared_from_this(), pending, upload = std::move(upload)] {
      UploadOutcome outcome;
      try {
        outcome = upload();
      } catch (...) {
        outcome.failure = UploadFailure::Internal;
        outcome.detail = "unknown exception";
      }
      {
        std::lock_guard lock(self->mutex_);
        pending->outcome = std::move(outcome);
      }
      self->changed_.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return pending->outcome.has_value() || requested_; });
  return std::move(pending->outcome);
}

}  // namespace velmora
