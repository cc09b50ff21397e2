// Reading the history read-only: a file another process holds locked for
// writing, a file in a folder the user may not write, an older layout
// that a reader may not bring up to date, and lookups of a link.
#include "upload/history_reader.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/history_lock.h"
#include "tests/support/temp_dir.h"
#include "upload/history_pending.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

HistoryEntry Sample(int i, const std::string& link) {
  HistoryEntry entry;
  entry.time = 1700000000 + i;
  entry.name = Text("p" + std::to_string(i) + ".png");
  entry.path = Text("/pictures/p" + std::to_string(i) + ".png");
  entry.size = 10 * i;
  entry.succeeded = true;
  entry.outcome = Text(link);
  entry.destination = Text("dest" + std::to_string(i));
  entry.deletion = Text("https://host/delete/" + std::to_string(i));
  return entry;
}

void Fill(const fs::path& file, const std::vector<HistoryEntry>& entries) {
  HistoryOpening opening = HistoryStore::Open(file);
  ASSERT_NE(opening.store, nullptr) << opening.error.message;
  ASSERT_TRUE(opening.store->RecordAll(entries).ok());
}

// Another program holds the write lock (even an exclusive one): reading
// goes on at once, and sees what was committed before it.
TEST(HistoryReaderTest, ReadsWhileAnotherProgramHoldsTheWriteLock) {
  TempDir scratch;
  const fs::path file = scratch.path() / "history.sqlite";
  Fill(file, {Sample(1, "https://p/large/1"), Sample(2, "https://p/large/2")});
  for (const char* begin : {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
    HistoryLock lock(file, begin);
    ASSERT_TRUE(lock.held()) << lock.problem();
    HistoryReading reading = HistoryReader::Open(file);
    ASSERT_NE(reading.reader, nullptr) << reading.error.message;
    const HistoryRows rows = reading.reader->Recent(10);
    ASSERT_TRUE(rows.error.ok()) << begin << ": " << rows.error.message;
    EXPECT_EQ(rows.entries, (std::vector<HistoryEntry>{Sample(2, "https://p/large/2"),
                                                       Sample(1, "https://p/large/1")}));
  }
}

TEST(HistoryReaderTest, AMissingFileIsNotCreated) {
  TempDir scratch;
  const fs::path file = scratch.path() / "velmora" / "history.sqlite";
  const HistoryReading reading = HistoryReader::Open(file);
  EXPECT_EQ(reading.reader, nullptr);
  EXPECT_NE(reading.error.message.find(file.string()), std::string::npos);
  EXPECT_FALSE(fs::exists(file.parent_path()));
  const HistoryLookup lookup = FindUploadByLink(file, Text("https://p/large/1"));
  EXPECT_FALSE(lookup.entry);
  EXPECT_TRUE(lookup.error.ok()) << lookup.error.message;
  EXPECT_FALSE(fs::exists(file.parent_path()));
}

// Runs `body` in a child as a user who owns none of the test's files (root
// would read and write through any mode); its exit code.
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

// A history in a folder the user may only read (another user's, or a
// read-only mount): reading and looking up work and change nothing.
TEST(HistoryReaderTest, ReadsInAFolderThatCannotBeWritten) {
  TempDir scratch;
  const fs::path folder = scratch.path() / "shared";
  const fs::path file = folder / "history.sqlite";
  fs::create_directory(folder);
  Fill(file, {Sample(1, "https://p/large/1"), Sample(2, "https://p/large/2")});
  const std::string before = FileBytes(file);
  constexpr fs::perms kReadable =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  constexpr fs::perms kListable =
      kReadable | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  fs::permissions(scratch.path(), kListable | fs::perms::owner_write);
  fs::permissions(folder, kListable);
  fs::permissions(file, kReadable);

  const int status = AsAnotherUser([&file] {
    HistoryReading reading = HistoryReader::Open(file);
    if (!reading.reader) {
      std::cerr << reading.error.message << "\n";
      return 1;
    }
    const HistoryRows rows = reading.reader->Recent(10);
    if (!rows.error.ok() || rows.entries.size() != 2 ||
        rows.entries[0] != Sample(2, "https://p/large/2")) {
      std::cerr << rows.error.message << "\n";
      return 2;
    }
    const HistoryLookup lookup = FindUploadByLink(file, Text("https://p/large/1"));
    if (!lookup.entry || *lookup.entry != Sample(1, "https://p/large/1")) {
      std::cerr << lookup.error.message << "\n";
      return 3;
    }
    return 0;
  });

  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(FileBytes(file), before);
  EXPECT_FALSE(fs::exists(folder / "history.sqlite-wal"));
}

// The lookup that undoing an upload rests on: the newest successful record
// of the link, its destination and deletion; failures never match, and
// records still waiting beside a locked history count as the newest.
TEST(FindUploadByLinkTest, GivesTheNewestSuccessfulRecordOfTheLink) {
  TempDir scratch;
  const fs::path file = scratch.path() / "history.sqlite";
  HistoryEntry failed = Sample(9, "https://p/large/same");
  failed.succeeded = false;
  Fill(file, {Sample(1, "https://p/large/same"), Sample(3, "https://p/large/same"),
              Sample(2, "https://p/large/same"), Sample(4, "https://p/large/other"), failed});

  const HistoryLookup found = FindUploadByLink(file, Text("https://p/large/same"));
  ASSERT_TRUE(found.error.ok()) << found.error.message;
  ASSERT_TRUE(found.entry);
  EXPECT_EQ(*found.entry, Sample(3, "https://p/large/same"));
  EXPECT_EQ(found.entry->destination, Text("dest3"));
  EXPECT_EQ(found.entry->deletion, Text("https://host/delete/3"));

  for (const char* absent : {"https://p/large/", "https://p/large/SAME", "https://p/large/sam"}) {
    const HistoryLookup none = FindUploadByLink(file, Text(absent));
    EXPECT_TRUE(none.error.ok()) << none.error.message;
    EXPECT_FALSE(none.entry) << absent;
  }
  // The failure's cause is no link.
  HistoryEntry cause = Sample(10, "the host answered HTTP 500");
  cause.succeeded = false;
  Fill(file, {cause});
  EXPECT_FALSE(FindUploadByLink(file, Text("the host answered HTTP 500")).entry);

  ASSERT_EQ(PendingHistory(file).Append({Sample(7, "https://p/large/same")}), "");
  const HistoryLookup waiting = FindUploadByLink(file, Text("https://p/large/same"));
  ASSERT_TRUE(waiting.entry);
  EXPECT_EQ(*waiting.entry, Sample(7, "https://p/large/same"));

  // The store answers the same from its own connection.
  HistoryOpening opening = HistoryStore::Open(file);
  ASSERT_NE(opening.store, nullptr);
  const HistoryLookup stored = opening.store->FindUploadByLink(Text("https://p/large/other"));
  ASSERT_TRUE(stored.entry);
  EXPECT_EQ(*stored.entry, Sample(4, "https://p/large/other"));
}

}  // namespace
}  // namespace velmora::testing
