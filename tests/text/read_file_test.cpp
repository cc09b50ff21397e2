#include "text/read_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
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

TEST_F(ReadFileTest, ReadsUnderASharedLockThatWaitsForAWriter) {
  const std::string path = Write("locked.png", "old");
  const int writer = open(path.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX), 0);

  // The reader must block until the writer has finished and unlocked.
  ByteSet seen;
  std::thread reader([&] { seen = ReadFile(Text(path)); });
  ASSERT_EQ(pwrite(writer, "new!", 4, 0), 4);
  ASSERT_EQ(flock(writer, LOCK_UN), 0);
  reader.join();
  close(writer);
  EXPECT_EQ(seen, (ByteSet{'n', 'e', 'w', '!'}));
}

}  // namespace
}  // namespace velmora::testing
