#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "upload/upload_outcome.h"

namespace velmora {

// Tells a running batch to stop, and lets it stop in the middle of an
// upload. A transfer that is under way cannot be interrupted from outside
// (it may wait on a host that has stopped reading for as long as the
// request's own limits allow), so each upload runs on a thread of its own
// while the batch's thread waits for its outcome or for a stop, whichever
// comes first. A stopped batch abandons the upload: it ends alone, owning
// everything it uses, and its outcome goes nowhere. Shared by a worker and
// the uploads it waits for. An upload that ends is joined; only an
// abandoned one is left to end alone.
class UploadStop final : public std::enable_shared_from_this<UploadStop> {
 public:
  // Wakes every wait; whatever waits or runs stops at its next look.
  void Request();
  bool Requested() const;

  // Runs `upload` on a thread of its own and returns its outcome; none
  // when a stop came first (before or during the upload). Without a thread
  // to spare it runs on the caller's. `upload` must
  // own (or share) everything it touches: once abandoned it outlives the
  // caller.
  std::optional<UploadOutcome> Await(std::function<UploadOutcome()> upload);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool requested_ = false;
};

}  // namespace velmora
