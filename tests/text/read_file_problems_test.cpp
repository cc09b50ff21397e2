// Files that must never crash or hold up a reader: each gives its problem at
// once, and a regular file with any bytes in its name is read whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"
#include "text/mapped_file.h"
#include "text/read_file.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Reads on a thread of its own, so that a read that blocks fails the test
// instead of hanging it; the bound is only there to end such a hang.
template <typename Result>
std::optional<Result> OrGiveUp(Result (*read)(const Text&), const std::string& path) {
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> result = promise->get_future();
  std::thread([promise, read, path] { promise->set_value(read(Text(path))); }).detach();
  if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return std::nullopt;
  return result.get();
}

std::optional<FileRead> ReadOrGiveUp(const std::string& path) {
  return OrGiveUp(ReadWholeFile, path);
}

struct ProblemCase {
  const char* name;
  // Makes the file in `dir` and returns its path; may keep a descriptor
  // open in `held` (closed after the read).
  std::function<std::string(const fs::path& dir, int& held)> make;
  ReadProblem problem;
};

void PrintTo(const ProblemCase& c, std::ostream* out) { *out << c.name; }

class ReadFileProblem : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(ReadFileProblem, GivesItsProblemAtOnceAndNoBytes) {
  testing::TempDir scratch;
  int held = -1;
  const std::string path = GetParam().make(scratch.path(), held);
  ASSERT_FALSE(path.empty()) << "could not set the file up";
  const std::optional<FileRead> read = ReadOrGiveUp(path);
  const std::optional<FileRead> again = ReadOrGiveUp(path);
  if (held >= 0) close(held);
  ASSERT_TRUE(read.has_value() && again.has_value()) << "the read blocked";
  EXPECT_EQ(read->problem, GetParam().problem);
  EXPECT_TRUE(read->bytes.empty());
  EXPECT_TRUE(again->bytes.empty());
}

// Mapping a file opens it as reading it does: the same problems, as soon.
TEST_P(ReadFileProblem, MappingGivesTheSameProblemAtOnce) {
  testing::TempDir scratch;
  int held = -1;
  const std::string path = GetParam().make(scratch.path(), held);
  ASSERT_FALSE(path.empty()) << "could not set the file up";
  const std::optional<FileMapping> mapping = OrGiveUp(MapWholeFile, path);
  if (held >= 0) close(held);
  ASSERT_TRUE(mapping.has_value()) << "the mapping blocked";
  EXPECT_EQ(mapping->problem, GetParam().problem);
  EXPECT_TRUE(mapping->file.bytes().empty());
}

std::string Fifo(const fs::path& dir, int&) {
  const fs::path path = dir / "f.png";
  return mkfifo(path.c_str(), 0600) == 0 ? path.string() : std::string();
}

std::string FifoWithAWriterWaiting(const fs::path& dir, int& held) {
  const std::string path = Fifo(dir, held);
  // A writer that has the FIFO open but never writes.
  if (!path.empty()) held = open(path.c_str(), O_RDWR | O_NONBLOCK);
  return path;
}

std::string LockedByAWriter(const fs::path& dir, int& held) {
  const fs::path path = dir / "locked.png";
  std::ofstream(path) << "picture being written";
  held = open(path.c_str(), O_RDWR);
  return held >= 0 && flock(held, LOCK_EX) == 0 ? path.string() : std::string();
}

// A terabyte that takes no room on disk: no machine here holds it in memory.
std::string SparseTerabyte(const fs::path& dir, int&) {
  const fs::path path = dir / "big.png";
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  const bool made = fd >= 0 && ftruncate(fd, off_t{1} << 40) == 0;
  if (fd >= 0) close(fd);
  return made ? path.string() : std::string();
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadFileProblem,
    ::testing::Values(
        ProblemCase{"Fifo", Fifo, ReadProblem::NotRegular},
        ProblemCase{"FifoWithAWriter", FifoWithAWriterWaiting, ReadProblem::NotRegular},
        ProblemCase{"LockedByAWriter", LockedByAWriter, ReadProblem::Locked},
        ProblemCase{"SparseTerabyte", SparseTerabyte, ReadProblem::TooLarge},
        ProblemCase{"Folder", [](const fs::path& dir, int&) { return dir.string(); },
                    ReadProblem::NotRegular},
        ProblemCase{"CharacterDevice", [](const fs::path&, int&) { return std::string("/dev/zero"); },
                    ReadProblem::NotRegular},
        ProblemCase{"Missing",
                    [](const fs::path& dir, int&) { return (dir / "gone.png").string(); },
                    ReadProblem::Missing}),
    [](const auto& info) { return std::string(info.param.name); });

// Linux allows any bytes but "/" and NUL in a name; the read takes the name
// as it is, with no conversion on the way.
TEST(ReadFileNames, AnyBytesInTheNameReachTheFile) {
  testing::TempDir scratch;
  for (const std::string& name : {std::string("pic\xff.png"), std::string("two\r\nlines.png"),
                                 std::string("\xe5\x9b\xbe.png")}) {
    const fs::path path = scratch.path() / name;
    std::ofstream(path, std::ios::binary) << "bytes of " << name;
    const FileRead read = ReadWholeFile(Text(path.string()));
    EXPECT_EQ(read.problem, ReadProblem::None);
    EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), "bytes of " + name);
  }
}

}  // namespace
}  // namespace velmora
