#include "upload/history_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

HistoryEntry Uploaded(std::int64_t time, const std::string& name, const std::string& link) {
  HistoryEntry entry;
  entry.time = time;
  entry.name = Text(name);
  entry.path = Text("/pictures/" + name);
  entry.size = static_cast<std::int64_t>(name.size()) * 1000;
  entry.succeeded = true;
  entry.outcome = Text(link);
  return entry;
}

HistoryEntry Failed(std::int64_t time, const std::string& name, const std::string& cause) {
  HistoryEntry entry = Uploaded(time, name, cause);
  entry.succeeded = false;
  return entry;
}

std::vector<std::string> Names(const HistoryRows& rows) {
  std::vector<std::string> names;
  for (const HistoryEntry& entry : rows.entries) names.push_back(entry.name.str());
  return names;
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  TempDir scratch_;
  // A folder that does not exist yet, so Open has to create it.
  fs::path file_ = scratch_.path() / "data" / "velmora" / "history.sqlite";

  std::unique_ptr<HistoryStore> OpenOrFail() {
    HistoryOpening opening = HistoryStore::Open(file_);
    EXPECT_TRUE(opening.error.ok()) << opening.error.message;
    EXPECT_NE(opening.store, nullptr);
    return std::move(opening.store);
  }

  void RecordOrFail(HistoryStore& store, const HistoryEntry& entry) {
    const HistoryError error = store.Record(entry);
    EXPECT_TRUE(error.ok()) << error.message;
  }
};

TEST_F(HistoryStoreTest, NewestFirstByTimeThenByOrderOfRecording) {
  auto store = OpenOrFail();
  ASSERT_NE(store, nullptr);
  RecordOrFail(*store, Uploaded(1000, "old.png", "https://p/large/1"));
  RecordOrFail(*store, Uploaded(3000, "newest.png", "https://p/large/3"));
  RecordOrFail(*store, Uploaded(2000, "same-second-first.png", "https://p/large/2a"));
  RecordOrFail(*store, Failed(2000, "same-second-second.png", "the host answered HTTP 502"));

  const HistoryRows rows = store->Recent(10);

  ASSERT_TRUE(rows.error.ok()) << rows.error.message;
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"newest.png", "same-second-second.png",
                                                   "same-second-first.png", "old.png"}));
  EXPECT_EQ(rows.entries[1], Failed(2000, "same-second-second.png", "the host answered HTTP 502"));
  EXPECT_EQ(Names(store->Recent(2)),
            (std::vector<std::string>{"newest.png", "same-second-second.png"}));
  EXPECT_TRUE(store->Recent(0).entries.empty());
}

TEST_F(HistoryStoreTest, UnsetTimeIsStampedWithNow) {
  auto store = OpenOrFail();
  ASSERT_NE(store, nullptr);
  const std::int64_t before = std::time(nullptr);
  RecordOrFail(*store, Uploaded(0, "now.png", "https://p/large/n"));
  const std::int64_t after = std::time(nullptr);

  const HistoryRows rows = store->Recent(1);

  ASSERT_EQ(rows.entries.size(), 1u);
  EXPECT_GE(rows.entries[0].time, before);
  EXPECT_LE(rows.entries[0].time, after);
}

// Paths are bytes on Linux; a GBK-named folder must come back exactly and be
// found by its own bytes.
TEST_F(HistoryStoreTest, NonUtf8PathSurvivesReopeningByteForByte) {
  HistoryEntry entry = Uploaded(5, "\xCD\xBC\xC6\xAC.png", "https://p/large/gbk");
  entry.path = Text("/home/u/\xD6\xD0\xCE\xC4/\xff\xfe\x80/\xCD\xBC\xC6\xAC.png");
  {
    auto store = OpenOrFail();
    ASSERT_NE(store, nullptr);
    RecordOrFail(*store, entry);
    RecordOrFail(*store, Uploaded(6, "other.png", "https://p/large/o"));
  }

  auto reopened = OpenOrFail();
  ASSERT_NE(reopened, nullptr);
  const HistoryRows found = reopened->Recent(10, Text("\xCD\xBC\xC6\xAC"));

  ASSERT_TRUE(found.error.ok()) << found.error.message;
  ASSERT_EQ(found.entries.size(), 1u);
  EXPECT_EQ(found.entries[0], entry);
}

TEST_F(HistoryStoreTest, FileIsAWalDatabaseWithASchemaVersionInAPrivateFolder) {
  ASSERT_NE(OpenOrFail(), nullptr);

  struct stat folder {};
  ASSERT_EQ(stat(file_.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(file_.parent_path().parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, sqlite3_close);
  auto single = [&](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(db.get(), sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return value;
  };
  EXPECT_EQ(single("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(single("PRAGMA user_version"), "2");
}

// A history written before records kept their destination is brought up to
// date in place: every old row is kept as it was, with empty new fields,
// and new records keep theirs. Opening it again changes nothing more.
TEST_F(HistoryStoreTest, AnOlderHistoryGainsTheNewColumnsKeepingEveryRow) {
  fs::create_directories(file_.parent_path());
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, sqlite3_close);
    ASSERT_EQ(
        sqlite3_exec(db.get(),
                     "PRAGMA journal_mode = WAL;"
                     "CREATE TABLE uploads(id INTEGER PRIMARY KEY, time INTEGER NOT NULL,"
                     " name BLOB NOT NULL, path BLOB NOT NULL, size INTEGER NOT NULL,"
                     " succeeded INTEGER NOT NULL, outcome BLOB NOT NULL);"
                     "CREATE INDEX uploads_by_time ON uploads(time, id);"
                     "INSERT INTO uploads(time, name, path, size, succeeded, outcome) VALUES"
                     " (1000, x'612e706e67', x'2f702f612e706e67', 5, 1, x'68747470733a2f2f702f61'),"
                     " (2000, x'622e706e67', x'', 6, 0, x'6e6f');"
                     "PRAGMA user_version = 1;",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
  }
  HistoryEntry oldUpload{1000, "a.png", "/p/a.png", 5, true, "https://p/a"};
  HistoryEntry oldFailure{2000, "b.png", "", 6, false, "no"};
  HistoryEntry fresh = Uploaded(3000, "c.png", "https://p/large/c");
  fresh.destination = Text("my bucket");
  fresh.deletion = Text("pictures/c.png");

  for (int opening = 0; opening < 2; ++opening) {
    auto store = OpenOrFail();
    ASSERT_NE(store, nullptr);
    if (opening == 0) RecordOrFail(*store, fresh);
    const HistoryRows rows = store->Recent(10);
    ASSERT_TRUE(rows.error.ok()) << rows.error.message;
    EXPECT_EQ(rows.entries, (std::vector<HistoryEntry>{fresh, oldFailure, oldUpload}));
    const HistoryLookup found = store->FindUploadByLink(Text("https://p/a"));
    ASSERT_TRUE(found.entry);
    EXPECT_EQ(*found.entry, oldUpload);
  }
}

// Several upload workers of one window share a store.
TEST_F(HistoryStoreTest, ThreadsSharingAStoreLoseNothing) {
  auto store = OpenOrFail();
  ASSERT_NE(store, nullptr);
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&store, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i) + ".png";
        EXPECT_TRUE(store->Record(Uploaded(1, name, "https://p/large/" + name)).ok());
      }
    });
  }
  for (std::thread& worker : workers) worker.join();

  EXPECT_EQ(store->Recent(kThreads * kEach + 10).entries.size(), std::size_t{kThreads * kEach});
}

// --- filtering -------------------------------------------------------------

struct FilterCase {
  const char* name;
  std::string filter;
  std::vector<std::string> found;  // newest first
};

void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.name; }

class HistoryFilter : public HistoryStoreTest, public ::testing::WithParamInterface<FilterCase> {};

// The filter is a plain substring: SQL wildcards and escapes in it mean
// only themselves.
TEST_P(HistoryFilter, MatchesNameOrLinkLiterally) {
  auto store = OpenOrFail();
  ASSERT_NE(store, nullptr);
  RecordOrFail(*store, Uploaded(1, "100%_done.png", "https://p/large/aaa"));
  RecordOrFail(*store, Uploaded(2, "100x-done.png", "https://p/large/bbb"));
  RecordOrFail(*store, Uploaded(3, "a_b.png", "https://p/large/ccc"));
  RecordOrFail(*store, Uploaded(4, "axb.png", "https://p/large/ddd"));
  RecordOrFail(*store, Uploaded(5, "back\\slash.png", "https://p/large/eee"));
  RecordOrFail(*store, Failed(6, "broken.png", "the host answered HTTP 502"));
  RecordOrFail(*store, Uploaded(7, "Holiday.PNG", "https://p/large/XyZ"));

  const HistoryRows rows = store->Recent(100, Text(GetParam().filter));

  ASSERT_TRUE(rows.error.ok()) << rows.error.message;
  EXPECT_EQ(Names(rows), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryFilter,
    ::testing::Values(FilterCase{"Empty",
                                 "",
                                 {"Holiday.PNG", "broken.png", "back\\slash.png", "axb.png",
                                  "a_b.png", "100x-done.png", "100%_done.png"}},
                      FilterCase{"Percent", "%", {"100%_done.png"}},
                      FilterCase{"PercentThenUnderscore", "0%_d", {"100%_done.png"}},
                      FilterCase{"Underscore", "_", {"a_b.png", "100%_done.png"}},
                      FilterCase{"UnderscoreBetweenLetters", "a_b", {"a_b.png"}},
                      FilterCase{"Backslash", "\\", {"back\\slash.png"}},
                      FilterCase{"EscapeLikeSequence", "\\%", {}}, FilterCase{"Quote", "'", {}},
                      FilterCase{"AsciiCaseIgnored", "holiday.png", {"Holiday.PNG"}},
                      FilterCase{"LinkAnyCase", "xyz", {"Holiday.PNG"}},
                      FilterCase{"LinkPart", "large/ccc", {"a_b.png"}},
                      FilterCase{"FailureCauseIsNoLink", "502", {}},
                      FilterCase{"FailedRowByName", "broken", {"broken.png"}},
                      FilterCase{"NothingMatches", "nowhere", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
