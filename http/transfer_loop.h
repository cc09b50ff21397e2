#pragma once

#include <chrono>
#include <functional>

namespace velmora {

// What transfers driven from an event loop need of it: word when a socket
// is ready, a timer, and a way to run something later on the loop's own
// thread. Everything here is called on that thread, and every callback
// runs there.
class TransferLoop {
 public:
  enum Readiness : unsigned { kReadable = 1, kWritable = 2 };

  virtual ~TransferLoop() = default;
  // Calls `ready` with kReadable or kWritable each time the socket is ready
  // for one of `wants`, until forget() or another watch() of the socket
  // replaces the wish. The socket stays its owner's.
  virtual void watch(int socket, unsigned wants, std::function<void(unsigned ready)> ready) = 0;
  virtual void forget(int socket) = 0;
  // The loop's one wake-up for transfers: `wake` runs once `delay` has
  // passed, unless another call of either replaces it first.
  virtual void wakeAfter(std::chrono::milliseconds delay, std::function<void()> wake) = 0;
  virtual void cancelWake() = 0;
  // Runs `work` on the loop soon, never from within this call; with a
  // delay, once it has passed.
  virtual void post(std::function<void()> work) = 0;
  virtual void postAfter(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

}  // namespace velmora
