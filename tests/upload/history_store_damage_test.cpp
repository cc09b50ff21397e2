#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <ostream>
#include <sstream>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "upload/history_store.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

void Spill(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Garbage(std::size_t size) {
  std::string bytes;
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes += static_cast<char>(state >> 24);
  }
  return bytes;
}

HistoryEntry Sample(int i) {
  HistoryEntry entry;
  entry.time = 1000 + i;
  entry.name = Text("p" + std::to_string(i) + ".png");
  entry.path = Text("/pictures/p" + std::to_string(i) + ".png");
  entry.size = 4096;
  entry.succeeded = true;
  entry.outcome = Text("https://p/large/" + std::to_string(i));
  return entry;
}

using Sqlite = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

Sqlite RawOpen(const fs::path& file) {
  sqlite3* raw = nullptr;
  sqlite3_open(file.c_str(), &raw);
  return Sqlite(raw, sqlite3_close);
}

// --- files that are no usable history ----------------------------------------

struct DamageCase {
  const char* name;
  // Puts the damaged thing at `file`.
  std::function<void(const fs::path& file)> make;
  const char* words;  // part of the error text
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class DamagedHistory : public ::testing::TestWithParam<DamageCase> {
 protected:
  TempDir scratch_;
  fs::path file_ = scratch_.path() / "history.sqlite";
};

// Opening gives a clear error naming the file, no store, and leaves the
// file's bytes as they were for the user to inspect.
TEST_P(DamagedHistory, OpenFailsWithAReasonAndTouchesNothing) {
  GetParam().make(file_);
  const bool regular = fs::is_regular_file(file_);
  const std::string before = regular ? FileBytes(file_) : "";

  const HistoryOpening opening = HistoryStore::Open(file_, std::chrono::milliseconds(100));

  EXPECT_EQ(opening.store, nullptr);
  EXPECT_NE(opening.error.message.find(file_.string()), std::string::npos) << opening.error.message;
  EXPECT_NE(opening.error.message.find(GetParam().words), std::string::npos)
      << opening.error.message;
  if (regular) {
    EXPECT_EQ(FileBytes(file_), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedHistory,
    ::testing::Values(
        DamageCase{"GarbageBytes", [](const fs::path& f) { Spill(f, Garbage(8192)); },
                   "not a database"},
        DamageCase{"SqliteHeaderThenGarbage",
                   [](const fs::path& f) {
                     Spill(f, std::string("SQLite format 3\0", 16) + Garbage(4080));
                   },
                   "not a database"},
        DamageCase{"TextFile", [](const fs::path& f) { Spill(f, "my notes\n"); }, "not a database"},
        DamageCase{"Fifo", [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); },
                   "not a regular file"},
        DamageCase{"Folder", [](const fs::path& f) { fs::create_directory(f); },
                   "not a regular file"},
        DamageCase{"NewerSchema",
                   [](const fs::path& f) {
                     Sqlite db = RawOpen(f);
                     sqlite3_exec(db.get(),
                                  "PRAGMA journal_mode = WAL; CREATE TABLE future(x);"
                                  " PRAGMA user_version = 7",
                                  nullptr, nullptr, nullptr);
                   },
                   "newer Velmora (schema 7)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Damage past the header is only met when the rows are read or written;
// then every call says so instead of pretending to succeed.
TEST(DamagedHistoryPages, RecordAndRecentReportTheDamage) {
  TempDir scratch;
  const fs::path file = scratch.path() / "history.sqlite";
  {
    HistoryOpening opening = HistoryStore::Open(file);
    ASSERT_NE(opening.store, nullptr) << opening.error.message;
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(opening.store->Record(Sample(i)).ok());
  }
  std::string bytes = FileBytes(file);
  const std::size_t pageSize = 4096;
  ASSERT_GT(bytes.size(), 2 * pageSize);
  bytes.replace(pageSize, bytes.size() - pageSize, Garbage(bytes.size() - pageSize));
  Spill(file, bytes);

  HistoryOpening opening = HistoryStore::Open(file, std::chrono::milliseconds(100));
  if (opening.store == nullptr) {
    EXPECT_FALSE(opening.error.ok());
    return;
  }
  const HistoryRows rows = opening.store->Recent(10);
  EXPECT_FALSE(rows.error.ok());
  EXPECT_TRUE(rows.entries.empty());
  EXPECT_NE(rows.error.message.find("malformed"), std::string::npos) << rows.error.message;
  EXPECT_FALSE(opening.store->Record(Sample(999)).ok());
}

// --- folders that cannot hold it ---------------------------------------------

TEST(UnwritableHistoryFolder, FolderUnderARegularFileIsRefusedWithItsName) {
  TempDir scratch;
  Spill(scratch.path() / "plain", "a file, not a folder");
  const fs::path file = scratch.path() / "plain" / "velmora" / "history.sqlite";

  const HistoryOpening opening = HistoryStore::Open(file);

  EXPECT_EQ(opening.store, nullptr);
  EXPECT_NE(
      opening.error.message.find("cannot create the folder " + (scratch.path() / "plain").string()),
      std::string::npos)
      << opening.error.message;
}

// Runs `body` as a user who owns none of the test's files: root would
// write through any mode. Returns the child's exit status; the child's
// failure words go to stderr.
int AsAnotherUser(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

constexpr fs::perms kReadOnlyFolder =
    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec;
constexpr fs::perms kReadOnlyFile = fs::perms::owner_read | fs::perms::others_read;

struct ReadOnlyCase {
  const char* name;
  // Prepares a folder of which `file` can be read but not written.
  std::function<void(const fs::path& folder, const fs::path& file)> make;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) { *out << c.name; }

class ReadOnlyHistory : public ::testing::TestWithParam<ReadOnlyCase> {};

// Opening, or failing that recording, says the history cannot be written;
// nothing claims a record was kept.
TEST_P(ReadOnlyHistory, NoRecordIsClaimed) {
  TempDir scratch;
  const fs::path folder = scratch.path() / "shared";
  const fs::path file = folder / "velmora" / "history.sqlite";
  fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::create_directory(folder);
  GetParam().make(folder, file);

  const int status = AsAnotherUser([&file] {
    HistoryOpening opening = HistoryStore::Open(file, std::chrono::milliseconds(100));
    if (opening.store == nullptr) {
      std::cerr << opening.error.message << "\n";
      return opening.error.message.find(file.string()) != std::string::npos ? 0 : 1;
    }
    const HistoryError recorded = opening.store->Record(Sample(1));
    std::cerr << recorded.message << "\n";
    return recorded.ok() ? 2 : 0;
  });

  EXPECT_EQ(status, 0);
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOnlyHistory,
    ::testing::Values(ReadOnlyCase{"FolderCannotBeCreated",
                                   [](const fs::path& folder, const fs::path&) {
                                     fs::permissions(folder, kReadOnlyFolder);
                                   }},
                      ReadOnlyCase{"FileCannotBeWritten",
                                   [](const fs::path& folder, const fs::path& file) {
                                     {
                                       HistoryOpening made = HistoryStore::Open(file);
                                       ASSERT_NE(made.store, nullptr) << made.error.message;
                                       ASSERT_TRUE(made.store->Record(Sample(0)).ok());
                                     }
                                     fs::permissions(file, kReadOnlyFile);
                                     fs::permissions(file.parent_path(), kReadOnlyFolder);
                                     fs::permissions(folder, kReadOnlyFolder);
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- another writer holding the lock -------------------------------------------

// While another connection holds the write lock, recording waits its while
// and then says the history is locked; reading goes on (WAL). Once the lock
// is gone, recording works and nothing half-written is left behind.
TEST(LockedHistory, RecordWaitsThenFailsAndReadingGoesOn) {
  TempDir scratch;
  const fs::path file = scratch.path() / "history.sqlite";
  HistoryOpening opening = HistoryStore::Open(file, std::chrono::milliseconds(50));
  ASSERT_NE(opening.store, nullptr) << opening.error.message;
  HistoryStore& store = *opening.store;
  ASSERT_TRUE(store.Record(Sample(1)).ok());

  Sqlite other = RawOpen(file);
  ASSERT_EQ(sqlite3_exec(other.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const HistoryError locked = store.Record(Sample(2));
  const HistoryRows whileLocked = store.Recent(10);
  ASSERT_EQ(sqlite3_exec(other.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);

  EXPECT_NE(locked.message.find("locked"), std::string::npos) << locked.message;
  EXPECT_TRUE(whileLocked.error.ok()) << whileLocked.error.message;
  EXPECT_EQ(whileLocked.entries.size(), 1u);
  ASSERT_TRUE(store.Record(Sample(3)).ok());
  const HistoryRows after = store.Recent(10);
  ASSERT_EQ(after.entries.size(), 2u);
  EXPECT_EQ(after.entries[0], Sample(3));
  EXPECT_EQ(after.entries[1], Sample(1));
}

}  // namespace
}  // namespace velmora::testing
