// When storing a picture may run on a thread that serves connections: only
// after a run of quick stores, and never right after a slow one.

#include "host/store/flush_pace.h"

#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

using host::FlushPace;
using std::chrono::milliseconds;

constexpr auto kQuick = FlushPace::kQuick / 10;
constexpr auto kSlow = milliseconds(5);

TEST(FlushPaceTest, SlowUntilAFullRunOfQuickStores) {
  FlushPace pace;
  EXPECT_FALSE(pace.quick());
  for (unsigned i = 1; i < FlushPace::kStreak; ++i) pace.record(kQuick);
  EXPECT_FALSE(pace.quick());
  pace.record(kQuick);
  EXPECT_TRUE(pace.quick());
}

TEST(FlushPaceTest, OneSlowStoreEndsTheRunHoweverLong) {
  FlushPace pace;
  for (unsigned i = 0; i < 100 * FlushPace::kStreak; ++i) pace.record(kQuick);
  ASSERT_TRUE(pace.quick());
  pace.record(kSlow);
  EXPECT_FALSE(pace.quick());
  for (unsigned i = 1; i < FlushPace::kStreak; ++i) pace.record(kQuick);
  EXPECT_FALSE(pace.quick());
}

TEST(FlushPaceTest, AStoreAtTheBoundCountsAsSlow) {
  FlushPace pace;
  for (unsigned i = 0; i < FlushPace::kStreak; ++i) pace.record(FlushPace::kQuick);
  EXPECT_FALSE(pace.quick());
}

}  // namespace
}  // namespace velmora::testing
