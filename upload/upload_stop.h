#pragma once

#include <atomic>

namespace velmora {

// Tells a running batch to stop. The batch looks before each item, and its
// upload's transfer looks about once a second and whenever bytes move, so
// a stop ends even an upload to a host that has stopped reading, on the
// batch's own thread. Shared by a worker and the batch it runs; safe from
// any thread.
class UploadStop final {
 public:
  void Request() { requested_.store(true, std::memory_order_release); }
  bool Requested() const { return requested_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> requested_{false};
};

}  // namespace velmora
