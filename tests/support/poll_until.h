#pragma once

#include <chrono>
#include <functional>

namespace velmora::testing {

// Asks `done` every 10 ms until it holds; false when `guard` runs out first.
// The guard only ends a hang: tests never assert on how long this took.
bool PollUntil(const std::function<bool()>& done,
               std::chrono::seconds guard = std::chrono::seconds(60));

}  // namespace velmora::testing
