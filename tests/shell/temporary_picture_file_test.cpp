#include "shell/temporary_picture_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

ByteSet SomeBytes() {
  ByteSet bytes(300000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

TEST(TemporaryPictureFile, HoldsTheBytesPrivatelyUntilItGoes) {
  TempDir scratch;
  const ByteSet bytes = SomeBytes();
  fs::path where;
  {
    TemporaryPictureWriting writing =
        TemporaryPictureFile::Write(bytes, "clipboard-20240501-090807.png", scratch.path());
    ASSERT_TRUE(writing.file.has_value()) << writing.error;
    EXPECT_TRUE(writing.error.empty());
    where = writing.file->path();
    EXPECT_EQ(where.parent_path(), scratch.path());
    const std::string name = where.filename().string();
    EXPECT_EQ(name.rfind("velmora-", 0), 0u) << name;
    EXPECT_TRUE(name.ends_with("-clipboard-20240501-090807.png")) << name;
    EXPECT_EQ(writing.file->PathText(), Text(where.string()));

    const std::string content = Slurp(where);
    EXPECT_EQ(ByteSet(content.begin(), content.end()), bytes);
    struct stat info {};
    ASSERT_EQ(::stat(where.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // A move hands the file on; only the last owner removes it.
    TemporaryPictureFile moved = std::move(*writing.file);
    writing.file.reset();
    EXPECT_TRUE(fs::exists(where));
    EXPECT_EQ(moved.path(), where);
  }
  EXPECT_FALSE(fs::exists(where));
}

TEST(TemporaryPictureFile, TwoPastesInOneSecondGetTwoFiles) {
  TempDir scratch;
  TemporaryPictureWriting first = TemporaryPictureFile::Write({1}, "same.png", scratch.path());
  TemporaryPictureWriting second = TemporaryPictureFile::Write({2}, "same.png", scratch.path());
  ASSERT_TRUE(first.file && second.file);
  EXPECT_NE(first.file->path(), second.file->path());
  EXPECT_EQ(Slurp(first.file->path()), std::string(1, '\1'));
  EXPECT_EQ(Slurp(second.file->path()), std::string(1, '\2'));
}

// Only the last part of a name is used, so a name cannot place the file
// elsewhere.
TEST(TemporaryPictureFile, NameCannotLeaveTheFolder) {
  TempDir scratch;
  fs::create_directory(scratch.path() / "inner");
  for (const char* name : {"../../escape.png", "/etc/passwd", "..", "", "a/"}) {
    TemporaryPictureWriting writing =
        TemporaryPictureFile::Write({1, 2, 3}, name, scratch.path() / "inner");
    ASSERT_TRUE(writing.file) << name << ": " << writing.error;
    EXPECT_EQ(writing.file->path().parent_path(), scratch.path() / "inner") << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
}

TEST(TemporaryPictureFile, UnwritablePlaceGivesAReasonAndLeavesNothing) {
  TempDir scratch;
  const fs::path missing = scratch.path() / "missing";
  TemporaryPictureWriting writing = TemporaryPictureFile::Write({1}, "a.png", missing);
  EXPECT_FALSE(writing.file);
  EXPECT_NE(writing.error.find(missing.string()), std::string::npos) << writing.error;
  EXPECT_NE(writing.error.find("No such file"), std::string::npos) << writing.error;
}

// A file cut short (here by the size limit, as a full disk would) is not
// left behind half written.
TEST(TemporaryPictureFile, WriteCutShortLeavesNothing) {
  TempDir scratch;
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  TemporaryPictureWriting writing =
      TemporaryPictureFile::Write(SomeBytes(), "big.png", scratch.path());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(writing.file);
  EXPECT_NE(writing.error.find("too large"), std::string::npos) << writing.error;
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST(TemporaryPictureFile, DefaultFolderIsTheRuntimeFolderWhenThereIsOne) {
  TempDir scratch;
  const char* before = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = before != nullptr ? before : "";
  setenv("XDG_RUNTIME_DIR", scratch.path().c_str(), 1);
  EXPECT_EQ(TemporaryPictureFile::DefaultFolder(), scratch.path());
  setenv("XDG_RUNTIME_DIR", (scratch.path() / "gone").c_str(), 1);
  EXPECT_EQ(TemporaryPictureFile::DefaultFolder(), fs::temp_directory_path());
  setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
  EXPECT_EQ(TemporaryPictureFile::DefaultFolder(), fs::temp_directory_path());
  if (before != nullptr) {
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
}  // namespace velmora::testing
