// The history never drops a record it could keep: against a real SQLite
// file that another process holds locked for writing, every upload is
// recorded once the lock goes, in the order it was made, whether the lock
// goes while the program runs or only after it has ended.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/history_lock.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"
#include "upload/history_pending.h"
#include "upload/history_reader.h"
#include "upload/history_recorder.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

HistoryEntry Upload(int i) {
  HistoryEntry entry;
  entry.time = 1700000000;  // one second for all: only the order of recording sorts them
  entry.name = Text("u" + std::to_string(i) + ".png");
  entry.path = Text("/pictures/u" + std::to_string(i) + ".png");
  entry.size = 1000 + i;
  entry.succeeded = i % 5 != 4;
  entry.outcome = Text("https://p/large/" + std::to_string(i));
  entry.destination = Text(i % 2 == 0 ? "" : "bucket");
  entry.deletion = Text("key/" + std::to_string(i));
  return entry;
}

// Every record in the file, oldest first.
std::vector<HistoryEntry> Written(const fs::path& file) {
  HistoryReading reading = HistoryReader::Open(file);
  if (!reading.reader) return {};
  std::vector<HistoryEntry> entries = reading.reader->Recent(100000).entries;
  return {entries.rbegin(), entries.rend()};
}

std::vector<HistoryEntry> Uploads(int from, int to) {
  std::vector<HistoryEntry> entries;
  for (int i = from; i < to; ++i) entries.push_back(Upload(i));
  return entries;
}

struct LockCase {
  const char* name;
  const char* begin;
};
void PrintTo(const LockCase& c, std::ostream* out) { *out << c.name; }

class LockedWhileRecording : public ::testing::TestWithParam<LockCase> {
 protected:
  HistoryRecorderTiming Quick() {
    HistoryRecorderTiming timing;
    timing.writeWait = milliseconds(20);
    timing.retryEvery = milliseconds(20);
    timing.patience = milliseconds(0);
    timing.lastWait = milliseconds(20);
    return timing;
  }
  // A history that already holds the first upload, as a user's would.
  void SetUp() override {
    HistoryOpening opening = HistoryStore::Open(file_);
    ASSERT_NE(opening.store, nullptr) << opening.error.message;
    ASSERT_TRUE(opening.store->Record(Upload(0)).ok());
  }
  HistoryRecorder::ProblemHandler Collect() {
    return [this](const HistoryProblem& problem) { told_.push_back(problem); };
  }

  TempDir scratch_;
  fs::path file_ = scratch_.path() / "velmora" / "history.sqlite";
  std::vector<HistoryProblem> told_;
};

// The lock goes while the program still runs: the recorder's own retries
// move every kept record in, in order, and nothing stays aside.
TEST_P(LockedWhileRecording, EveryRecordIsThereInOrderOnceTheLockGoes) {
  HistoryRecorder recorder(file_, Collect(), Quick());
  recorder.Record(Upload(1));
  HistoryLock lock(file_, GetParam().begin);
  ASSERT_TRUE(lock.held()) << lock.problem();
  for (int i = 2; i <= 20; ++i) recorder.Record(Upload(i));

  // Nothing got past the lock, and the kept records wait beside the file;
  // reading is not held up meanwhile.
  EXPECT_EQ(Written(file_), Uploads(0, 2));
  EXPECT_TRUE(PendingHistory(file_).HasRecords());
  ASSERT_TRUE(PollUntil([&] { return !told_.empty(); }));
  EXPECT_TRUE(told_[0].kept) << told_[0].reason;
  EXPECT_NE(told_[0].reason.find("locked"), std::string::npos) << told_[0].reason;
  EXPECT_NE(told_[0].reason.find(PendingHistory::FileFor(file_).string()), std::string::npos)
      << told_[0].reason;

  ASSERT_TRUE(lock.Release());
  recorder.Record(Upload(21));
  ASSERT_TRUE(PollUntil([&] { return Written(file_).size() == 22; }));
  EXPECT_EQ(Written(file_), Uploads(0, 22));
  EXPECT_FALSE(fs::exists(PendingHistory::FileFor(file_)));
  EXPECT_TRUE(recorder.Flush(milliseconds(0)));
  EXPECT_EQ(told_.size(), 1u);
}

// The lock outlives the program: its records wait in the pending file
// (private to the user) and the next start moves them in before its own.
TEST_P(LockedWhileRecording, RecordsKeptAtTheEndGoInAtTheNextStart) {
  {
    HistoryLock lock(file_, GetParam().begin);
    ASSERT_TRUE(lock.held()) << lock.problem();
    HistoryRecorderTiming timing = Quick();
    timing.tellWhileRunning = false;  // told once, at the end, with the count
    HistoryRecorder recorder(file_, Collect(), timing);
    for (int i = 1; i <= 10; ++i) recorder.Record(Upload(i));
  }
  ASSERT_FALSE(told_.empty());
  EXPECT_TRUE(told_.back().kept);
  EXPECT_NE(told_.back().reason.find("10 upload records are kept"), std::string::npos)
      << told_.back().reason;
  const fs::path pending = PendingHistory::FileFor(file_);
  struct stat status {};
  ASSERT_EQ(stat(pending.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(Written(file_), Uploads(0, 1));

  // The next start, with the lock gone: the waiting records go in first,
  // without an upload to set them off.
  HistoryRecorder next(file_, Collect(), Quick());
  ASSERT_TRUE(PollUntil([&] { return Written(file_).size() == 11; }));
  next.Record(Upload(11));
  EXPECT_EQ(Written(file_), Uploads(0, 12));
  EXPECT_FALSE(fs::exists(pending));
}

INSTANTIATE_TEST_SUITE_P(Cases, LockedWhileRecording,
                         ::testing::Values(LockCase{"Immediate", "BEGIN IMMEDIATE"},
                                           LockCase{"Exclusive", "BEGIN EXCLUSIVE"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Opening meets the lock too: a history that is up to date opens without
// the write lock, so the first record is kept like any other and nothing
// waits for the other program.
TEST(LockedHistoryOpening, AStoreOpensWhileAnotherProgramWrites) {
  TempDir scratch;
  const fs::path file = scratch.path() / "history.sqlite";
  ASSERT_NE(HistoryStore::Open(file).store, nullptr);
  HistoryLock lock(file, "BEGIN EXCLUSIVE");
  ASSERT_TRUE(lock.held()) << lock.problem();
  HistoryOpening opening = HistoryStore::Open(file, milliseconds(0));
  ASSERT_NE(opening.store, nullptr) << opening.error.message;
  const HistoryError refused = opening.store->Record(Upload(1));
  EXPECT_FALSE(refused.ok());
  EXPECT_TRUE(refused.retry) << refused.message;
}

// Records that many processes keep at once all go in, each process's in
// its own order.
TEST(PendingHistoryFile, LinesSurviveAnyBytesAndACutLastLine) {
  TempDir scratch;
  const fs::path file = scratch.path() / "history.sqlite";
  HistoryEntry odd = Upload(7);
  odd.name = Text(std::string("tab\there\nnew\\line\x01\x7f\xCD\xBC.png", 24));
  odd.path = Text("/p/\r\n\xff");
  odd.deletion = Text("https://host/delete?key=a%20b&x=\\");
  ASSERT_EQ(ParsePendingLine(PendingLine(odd).substr(0, PendingLine(odd).size() - 1)), odd);
  const std::vector<std::string> notRecords = {"",
                                               "v1",
                                               "v2\t1\t1\t1\ta\tb\tc\td\te",
                                               "v1\tx\t1\t1\ta\tb\tc\td\te",
                                               "v1\t1\t2\t1\ta\tb\tc\td\te",
                                               "v1\t1\t1\t1\ta\\q\tb\tc\td\te",
                                               "v1\t1\t1\t1\ta\\x4\tb\tc\td\te"};
  for (const std::string& line : notRecords) EXPECT_FALSE(ParsePendingLine(line)) << line;

  const PendingHistory pending(file);
  ASSERT_EQ(pending.Append({Upload(1), odd}), "");
  // A crash in the middle of a write leaves a line without its end.
  {
    const std::string cut = PendingLine(Upload(3)).substr(0, 20);
    FILE* raw = fopen(pending.file().c_str(), "ab");
    ASSERT_NE(raw, nullptr);
    fwrite(cut.data(), 1, cut.size(), raw);
    fclose(raw);
  }
  std::string problem;
  EXPECT_EQ(pending.Read(problem), (std::vector<HistoryEntry>{Upload(1), odd}));
  EXPECT_EQ(problem, "");

  HistoryOpening opening = HistoryStore::Open(file);
  ASSERT_NE(opening.store, nullptr) << opening.error.message;
  ASSERT_TRUE(pending.DrainInto(*opening.store).ok());
  EXPECT_FALSE(pending.HasRecords());
  EXPECT_EQ(Written(file), (std::vector<HistoryEntry>{Upload(1), odd}));
}

// Where not even the pending file can be written, the records wait in
// memory for the run, and the user hears how many could not be kept.
TEST(UnwritableHistoryFolder, RecordsHeldInMemoryAreToldWhenLost) {
  TempDir scratch;
  const fs::path file = scratch.path() / "history.sqlite";
  ASSERT_NE(HistoryStore::Open(file).store, nullptr);
  fs::create_directory(PendingHistory::FileFor(file));  // no file can go there
  std::vector<HistoryProblem> told;
  {
    HistoryLock lock(file);
    ASSERT_TRUE(lock.held()) << lock.problem();
    HistoryRecorderTiming timing;
    timing.writeWait = timing.lastWait = milliseconds(0);
    timing.tellWhileRunning = false;
    HistoryRecorder recorder(
        file, [&](const HistoryProblem& problem) { told.push_back(problem); }, timing);
    recorder.Record(Upload(1));
    recorder.Record(Upload(2));
    EXPECT_TRUE(told.empty());  // only at the end, from this thread
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_FALSE(told[0].kept);
  EXPECT_NE(told[0].reason.find("2 upload records could not be kept"), std::string::npos)
      << told[0].reason;
  EXPECT_NE(told[0].reason.find(PendingHistory::FileFor(file).string()), std::string::npos)
      << told[0].reason;
}

// velmora-upload gathers a run's records in a journal of its own and puts
// them in together: a run that crashes meanwhile loses none, since the
// next start takes its journal over; one that ends writes them all.
TEST(GatheredHistory, ACrashedRunsRecordsGoInAtTheNextStart) {
  TempDir scratch;
  const fs::path file = scratch.path() / "velmora" / "history.sqlite";
  ASSERT_NE(HistoryStore::Open(file).store, nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HistoryRecorderTiming timing;
    timing.gather = std::chrono::hours(1);
    auto* recorder = new HistoryRecorder(file, {}, timing);
    for (int i = 1; i <= 5; ++i) recorder->Record(Upload(i));
    _exit(0);  // no destructor runs: as a crash would leave it
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(Written(file).empty());
  std::vector<fs::path> journals;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    if (entry.path().filename().string().rfind("history.sqlite.pending.", 0) == 0) {
      journals.push_back(entry.path());
    }
  }
  ASSERT_EQ(journals.size(), 1u);
  struct stat status0 {};
  ASSERT_EQ(stat(journals[0].c_str(), &status0), 0);
  EXPECT_EQ(status0.st_mode & 0777, 0600u);

  HistoryRecorderTiming timing;
  timing.retryEvery = milliseconds(10);
  timing.gather = std::chrono::hours(1);
  {
    HistoryRecorder next(file, {}, timing);
    EXPECT_FALSE(fs::exists(journals[0]));
    ASSERT_TRUE(PollUntil([&] { return Written(file).size() == 5; }));
    for (int i = 6; i <= 8; ++i) next.Record(Upload(i));
    EXPECT_EQ(Written(file).size(), 5u);  // gathered, not yet written
  }
  EXPECT_EQ(Written(file), Uploads(1, 9));
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find(".pending"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace velmora::testing
