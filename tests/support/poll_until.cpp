#include "tests/support/poll_until.h"

#include <thread>

namespace velmora::testing {

bool PollUntil(const std::function<bool()>& done, std::chrono::seconds guard) {
  const auto giveUp = std::chrono::steady_clock::now() + guard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace velmora::testing
