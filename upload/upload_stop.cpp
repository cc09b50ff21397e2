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
  if (Requested()) return std::nullopt;
  auto pending = std::make_shared<Pending>();
  // Shared with the thread, which holds nothing of the caller's, so that
  // it can be left to end alone.
  auto work = std::make_shared<std::function<void()>>(
      [self = shared_from_this(), pending, upload = std::move(upload)] {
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
      });
  std::thread thread;
  try {
    thread = std::thread([work] { (*work)(); });
  } catch (const std::system_error&) {
    // No thread to spare: the upload runs here, and a stop waits for it.
    (*work)();
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return pending->outcome.has_value() || requested_; });
  std::optional<UploadOutcome> outcome = std::move(pending->outcome);
  lock.unlock();
  if (!thread.joinable()) return outcome;
  if (outcome) {
    // The upload is over and its thread is ending: joined at once.
    thread.join();
  } else {
    // Abandoned: the transfer cannot be interrupted, and the stop must not
    // wait for it. It ends by its own limits (or when its host reads on or
    // goes), touching only what it shares.
    thread.detach();
  }
  return outcome;
}

}  // namespace velmora
