// A file lent as a read-only mapping: the same bytes as a read, the same
// lock, and a file cut short under the mapping never ends the process.
#include "text/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "text/bus_error_guard.h"
#include "text/read_file.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 4099) & 0xff);
  return bytes;
}

std::string AsString(ByteView bytes) { return std::string(bytes.begin(), bytes.end()); }

class MappedFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    return scratch_.Write(name, bytes);
  }

  TempDir scratch_;
};

struct SizeCase {
  const char* name;
  std::size_t size;
  bool mapped;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class MappedFileSize : public MappedFileTest, public ::testing::WithParamInterface<SizeCase> {};

// Mapped or copied, a file gives the bytes a read gives.
TEST_P(MappedFileSize, HoldsTheFilesBytesAsAReadDoes) {
  const std::string bytes = Pattern(GetParam().size);
  const std::string path = Write("picture.png", bytes);
  const FileMapping mapping = MapWholeFile(Text(path));
  ASSERT_EQ(mapping.problem, ReadProblem::None);
  EXPECT_EQ(mapping.file.Mapped(), GetParam().mapped);
  EXPECT_TRUE(AsString(mapping.file.bytes()) == bytes);
  EXPECT_TRUE(AsString(mapping.file.bytes()) == AsString(ReadFile(Text(path))));
  EXPECT_FALSE(mapping.file.Changed());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, MappedFileSize,
    ::testing::Values(SizeCase{"Empty", 0, false}, SizeCase{"OneByte", 1, false},
                      SizeCase{"JustBelowTheMappedSize", kSmallestMappedFile - 1, false},
                      SizeCase{"TheMappedSize", kSmallestMappedFile, true},
                      // Not a whole number of pages, zero bytes included.
                      SizeCase{"SeveralMegabytes", 3 * 1024 * 1024 + 7, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MappedFileTest, NoNameIsAProblem) {
  EXPECT_EQ(MapWholeFile("").problem, ReadProblem::NoName);
}

// The shared lock lasts as long as the mapping: a cooperating writer is
// kept out for the whole upload, not only while the file is opened.
TEST_F(MappedFileTest, KeepsAWritersLockOutForItsWholeLife) {
  const std::string bytes = Pattern(kSmallestMappedFile);
  const std::string path = Write("kept.png", bytes);
  const int writer = open(path.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  {
    FileMapping mapping = MapWholeFile(Text(path));
    ASSERT_EQ(mapping.problem, ReadProblem::None);
    const MappedFile moved = std::move(mapping.file);
    EXPECT_TRUE(moved.Mapped());
    EXPECT_TRUE(AsString(moved.bytes()) == bytes);
    EXPECT_NE(flock(writer, LOCK_EX | LOCK_NB), 0);
  }
  EXPECT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
  close(writer);
}

// A writer that ignores locks and rewrites the file in place is noticed.
TEST_F(MappedFileTest, AFileRewrittenInPlaceCountsAsChanged) {
  const std::string path = Write("rewritten.png", Pattern(kSmallestMappedFile));
  const FileMapping mapping = MapWholeFile(Text(path));
  ASSERT_EQ(mapping.problem, ReadProblem::None);
  ASSERT_TRUE(mapping.file.Mapped());
  const int writer = open(path.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  // A modification time that differs whatever the clock's granularity.
  const timespec later[2] = {{0, UTIME_OMIT}, {1, 0}};
  ASSERT_EQ(pwrite(writer, "x", 1, 100), 1);
  ASSERT_EQ(futimens(writer, later), 0);
  close(writer);
  EXPECT_TRUE(mapping.file.Changed());
}

// Another program cuts the file short while it is mapped: reading all of
// it afterwards gives the bytes before the cut, zeros after it, and no
// SIGBUS; the mapping says its bytes are no longer the file's.
TEST_F(MappedFileTest, AFileCutShortReadsAsZerosPastTheCut) {
  const std::size_t size = 1024 * 1024 + 123;
  const std::size_t cut = 5 * 4096 + 100;
  const std::string bytes = Pattern(size);
  const std::string path = Write("cut.png", bytes);
  const FileMapping mapping = MapWholeFile(Text(path));
  ASSERT_EQ(mapping.problem, ReadProblem::None);
  ASSERT_TRUE(mapping.file.Mapped());
  const ByteView view = mapping.file.bytes();
  // Touch every page first, so the cut has mapped pages to take away.
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < view.size(); i += 4096) sum += view[i];
  EXPECT_FALSE(mapping.file.Changed()) << sum;

  const int other = open(path.c_str(), O_WRONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(ftruncate(other, static_cast<off_t>(cut)), 0);
  close(other);

  const std::string read = AsString(view);
  ASSERT_EQ(read.size(), size);
  EXPECT_TRUE(read.substr(0, cut) == bytes.substr(0, cut));
  // The last page of the file still holds it up to the cut, and zeros
  // after (the kernel's own fill); every page past it is ours.
  EXPECT_EQ(read.find_first_not_of('\0', cut), std::string::npos);
  EXPECT_TRUE(mapping.file.Changed());
}

// Past the guard's slots, a file is still given whole, as a copy.
TEST_F(MappedFileTest, WithEveryGuardTakenAFileIsCopied) {
  const std::string bytes = Pattern(kSmallestMappedFile + 10000);
  const std::string path = Write("many.png", bytes);
  std::vector<MappedFile> held;
  for (int i = 0; i < kGuardedRanges; ++i) {
    FileMapping mapping = MapWholeFile(Text(path));
    ASSERT_EQ(mapping.problem, ReadProblem::None);
    ASSERT_TRUE(mapping.file.Mapped());
    held.push_back(std::move(mapping.file));
  }
  const FileMapping extra = MapWholeFile(Text(path));
  ASSERT_EQ(extra.problem, ReadProblem::None);
  EXPECT_FALSE(extra.file.Mapped());
  EXPECT_TRUE(AsString(extra.file.bytes()) == bytes);
  EXPECT_FALSE(extra.file.Changed());
  held.pop_back();
  EXPECT_TRUE(MapWholeFile(Text(path)).file.Mapped());
}

// The guard only takes the faults in its own ranges: any other SIGBUS ends
// the process as before, or reaches the handler that was there first.
class BusErrorGuardDeathTest : public MappedFileTest {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A mapping of our own that the guard does not know, cut short and read.
[[noreturn]] void ReadPastTheCutOfAnUnguardedMapping(const std::string& guarded,
                                                     const std::string& unguarded) {
  const FileMapping mapping = MapWholeFile(Text(guarded));
  const int file = open(unguarded.c_str(), O_RDWR);
  const auto* at = static_cast<const volatile std::uint8_t*>(
      mmap(nullptr, 4 * 4096, PROT_READ, MAP_PRIVATE, file, 0));
  if (file < 0 || at == MAP_FAILED || ftruncate(file, 0) != 0) _exit(2);
  const std::uint8_t byte = at[3 * 4096];
  _exit(byte == 0 ? 3 : 4);
}

TEST_F(BusErrorGuardDeathTest, AFaultOutsideItsRangesStillEndsTheProcess) {
  const std::string guarded = Write("guarded.png", Pattern(kSmallestMappedFile));
  const std::string unguarded = Write("other.png", Pattern(4 * 4096));
  EXPECT_EXIT(ReadPastTheCutOfAnUnguardedMapping(guarded, unguarded),
              ::testing::KilledBySignal(SIGBUS), "");
}

void EarlierHandler(int) { _exit(42); }

TEST_F(BusErrorGuardDeathTest, ASignalNotOursReachesTheHandlerBefore) {
  const std::string guarded = Write("guarded.png", Pattern(kSmallestMappedFile));
  EXPECT_EXIT(
      {
        struct sigaction earlier {};
        earlier.sa_handler = EarlierHandler;
        sigemptyset(&earlier.sa_mask);
        sigaction(SIGBUS, &earlier, nullptr);
        const FileMapping mapping = MapWholeFile(Text(guarded));
        raise(SIGBUS);
        _exit(mapping.file.Mapped() ? 3 : 4);
      },
      ::testing::ExitedWithCode(42), "");
}

TEST_F(BusErrorGuardDeathTest, ASentSignalThatWasIgnoredStaysIgnored) {
  const std::string guarded = Write("guarded.png", Pattern(kSmallestMappedFile));
  EXPECT_EXIT(
      {
        signal(SIGBUS, SIG_IGN);
        const FileMapping mapping = MapWholeFile(Text(guarded));
        raise(SIGBUS);
        _exit(mapping.file.Mapped() ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace velmora::testing
