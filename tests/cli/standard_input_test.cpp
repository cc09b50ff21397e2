#include "cli/standard_input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

namespace velmora::testing {
namespace {

// The name is in local time; the test fixes the zone so the text is known.
class LocalTimeInUtc : public ::testing::Test {
 protected:
  LocalTimeInUtc() {
    const char* zone = std::getenv("TZ");
    if (zone != nullptr) saved_ = zone;
    hadZone_ = zone != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~LocalTimeInUtc() override {
    if (hadZone_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool hadZone_ = false;
};

constexpr std::time_t kMay1st = 1714566896;  // 2024-05-01 12:34:56 UTC

TEST_F(LocalTimeInUtc, TheNameIsTheTimeAndTheFormatsExtension) {
  EXPECT_EQ(StandardInputName(PictureFormat::Png, kMay1st), Text("stdin-20240501-123456.png"));
  EXPECT_EQ(StandardInputName(PictureFormat::Jpeg, kMay1st), Text("stdin-20240501-123456.jpg"));
  EXPECT_EQ(StandardInputName(PictureFormat::Webp, 0), Text("stdin-19700101-000000.webp"));
}

TEST_F(LocalTimeInUtc, APictureIsReadWholeAndNamed) {
  std::string bytes("GIF89a", 6);
  bytes += std::string(200 * 1024, '\0');  // more than one read's worth
  std::istringstream in(bytes);
  const StandardInputPicture read = ReadStandardInputPicture(&in, false, kMay1st);
  ASSERT_TRUE(read.found()) << read.problem;
  EXPECT_EQ(read.name, Text("stdin-20240501-123456.gif"));
  EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), bytes);
}

TEST(StandardInput, NoStreamOrATerminalIsNotRead) {
  EXPECT_EQ(ReadStandardInputPicture(nullptr, false, kMay1st).problem,
            "standard input cannot be read");
  std::istringstream in(std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
  const StandardInputPicture read = ReadStandardInputPicture(&in, true, kMay1st);
  EXPECT_FALSE(read.found());
  EXPECT_EQ(in.tellg(), 0);  // untouched
  EXPECT_TRUE(read.name.empty());
}

}  // namespace
}  // namespace velmora::testing
