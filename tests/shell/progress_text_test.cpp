#include "shell/progress_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velmora::testing {
namespace {

using std::chrono::milliseconds;

struct TipCase {
  const char* name;
  UploadProgress progress;
  const char* tip;
};
void PrintTo(const TipCase& c, std::ostream* out) { *out << c.name; }

class ProgressTipTable : public ::testing::TestWithParam<TipCase> {};

TEST_P(ProgressTipTable, WordsTheProgress) {
  EXPECT_EQ(ProgressTip(GetParam().progress), Text(GetParam().tip));
}

constexpr std::int64_t kKb = 1024, kMb = 1024 * kKb, kGb = 1024 * kMb;

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressTipTable,
    ::testing::Values(
        TipCase{
            "Starting", {1, 3, 0, 4 * kMb, milliseconds(0)}, "第 1 / 3 个，已发送 0 B / 4.0 MB"},
        TipCase{"Halfway",
                {2, 5, 3 * kMb / 2, 3 * kMb, milliseconds(5000)},
                "第 2 / 5 个，已发送 1.5 MB / 3.0 MB，速度 307.2 KB/秒"},
        TipCase{"Done",
                {5, 5, 700, 700, milliseconds(1)},
                "第 5 / 5 个，已发送 700 B / 700 B，速度 683.6 KB/秒"},
        TipCase{"SizeUnknown",
                {1, 1, 2048, 0, milliseconds(2000)},
                "第 1 / 1 个，已发送 2.0 KB，速度 1.0 KB/秒"},
        TipCase{"NoPlaceInBatch", {0, 0, 10, 20, milliseconds(0)}, "已发送 10 B / 20 B"},
        TipCase{"SlowerThanAByteASecond",
                {1, 2, 1, 10, milliseconds(60000)},
                "第 1 / 2 个，已发送 1 B / 10 B，速度 0 B/秒"},
        TipCase{"NegativeSentReadsAsNothing",
                {3, 4, -5, 100, milliseconds(10)},
                "第 3 / 4 个，已发送 0 B / 100 B，速度 0 B/秒"},
        TipCase{"BigFile",
                {12, 340, 3 * kGb, 5 * kGb, milliseconds(60000)},
                "第 12 / 340 个，已发送 3.0 GB / 5.0 GB，速度 51.2 MB/秒"}),
    [](const auto& info) { return std::string(info.param.name); });

struct AmountCase {
  const char* name;
  std::int64_t bytes;
  const char* words;
};
void PrintTo(const AmountCase& c, std::ostream* out) { *out << c.name; }

class ByteAmountTable : public ::testing::TestWithParam<AmountCase> {};

TEST_P(ByteAmountTable, PicksTheUnitAfterRounding) {
  EXPECT_EQ(ByteAmount(GetParam().bytes), Text(GetParam().words));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ByteAmountTable,
    ::testing::Values(AmountCase{"Zero", 0, "0 B"}, AmountCase{"Negative", -1, "0 B"},
                      AmountCase{"LastByteCount", 1023, "1023 B"},
                      AmountCase{"OneKb", 1024, "1.0 KB"},
                      AmountCase{"RoundsToTenths", 1024 + 51, "1.0 KB"},
                      AmountCase{"RoundsUp", 1024 + 52, "1.1 KB"},
                      AmountCase{"JustBelowAMbRoundsToMb", kMb - 40, "1.0 MB"},
                      AmountCase{"StaysInKbBelowTheRounding", kMb - 60, "1023.9 KB"},
                      AmountCase{"Gigabytes", 5 * kGb + kGb / 2, "5.5 GB"},
                      AmountCase{"Terabytes", 2048 * kGb, "2.0 TB"},
                      AmountCase{"PastTheLastUnit", 5000 * 1024 * kGb, "5000.0 TB"},
                      AmountCase{"Largest", INT64_MAX, "8388608.0 TB"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
