#include "cli/progress_bar.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velmora::testing {
namespace {

using std::chrono::milliseconds;

struct BarCase {
  const char* name;
  UploadProgress progress;
  std::string line;
};
void PrintTo(const BarCase& c, std::ostream* out) { *out << c.name; }

class ProgressBar : public ::testing::TestWithParam<BarCase> {};

TEST_P(ProgressBar, DrawsOneLineThatClearsItsRest) {
  EXPECT_EQ(ProgressBarLine(GetParam().progress), GetParam().line);
}

constexpr std::int64_t kMiB = 1024 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressBar,
    ::testing::Values(
        BarCase{"StartOfABatchOfOne",
                {1, 1, 0, 4 * kMiB, milliseconds(0)},
                "\r  0% [                              ] 0.0 / 4.0 MiB\x1b[K"},
        BarCase{"HalfwayWithTheRate",
                {1, 1, 2 * kMiB, 4 * kMiB, milliseconds(500)},
                "\r 50% [###############               ] 2.0 / 4.0 MiB  4.0 MiB/s\x1b[K"},
        BarCase{"PlaceInABiggerBatch",
                {2, 5, 6 * kMiB, 6 * kMiB, milliseconds(2000)},
                "\r[2/5] 100% [##############################] 6.0 / 6.0 MiB  3.0 MiB/s\x1b[K"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressBarThreshold, OnlyPicturesOverOneMebibyte) {
  EXPECT_FALSE(WantsProgressBar({1, 1, 0, kMiB, milliseconds(0)}));
  EXPECT_TRUE(WantsProgressBar({1, 1, 0, kMiB + 1, milliseconds(0)}));
  EXPECT_FALSE(WantsProgressBar({1, 1, 0, 0, milliseconds(0)}));
}

}  // namespace
}  // namespace velmora::testing
