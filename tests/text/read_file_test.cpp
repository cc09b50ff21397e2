#include "text/read_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

class ReadFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  TempDir scratch_;
  const fs::path& dir_ = scratch_.path();
};

TEST_F(ReadFileTest, ReadsTheWholeFileZeroBytesIncluded) {
  std::string bytes(3 * 1024 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
  const ByteSet read = ReadFile(Text(Write("big.bin", bytes)));
  ASSERT_EQ(read.size(), bytes.size());
  EXPECT_TRUE(std::equal(read.begin(), read.end(), bytes.begin(),
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
}

TEST_F(ReadFileTest, NamesThatGiveNothing) {
  const std::string empty = Write("empty", "");
  const std::string unreadable = Write("secret", "x");
  fs::permissions(unreadable, fs::perms::none);
  const bool rootIgnoresPermissions = access(unreadable.c_str(), R_OK) == 0;

  EXPECT_TRUE(ReadFile("").empty());
  EXPECT_TRUE(ReadFile(Text((dir_ / "missing").string())).empty());
  EXPECT_TRUE(ReadFile(Text(dir_.string())).empty());
  EXPECT_TRUE(ReadFile(Text(empty)).empty());
  if (!rootIgnoresPermissions) {
    EXPECT_TRUE(ReadFile(Text(unreadable)).empty());
  }
}

// A writer's exclusive lock means the file is being written: the read
// gives nothing at once instead of waiting for the writer (see
// read_file_problems_test.cpp for the other files that must not block).
TEST_F(ReadFileTest, AFileUnderAWritersLockGivesNothingAtOnce) {
  const std::string path = Write("locked.png", "old");
  const int writer = open(path.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX), 0);
  EXPECT_TRUE(ReadFile(Text(path)).empty());
  ASSERT_EQ(flock(writer, LOCK_UN), 0);
  close(writer);
  EXPECT_EQ(ReadFile(Text(path)), (ByteSet{'o', 'l', 'd'}));
}

}  // namespace
}  // namespace velmora::testing
