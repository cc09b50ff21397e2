// Recording uploads whatever becomes of the history: a real SQLite file
// gets one record per listed upload; no place, a corrupt file or a folder
// in its way is told once and never stops the uploads.
#include "upload/history_recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "upload/history_location.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

class NullView : public BatchView {
 public:
  void ShowStage(BatchStage, int) override {}
  void ShowNotPicture(const Text&) override {}
  void AddUploaded(const UploadOutcome&, const Text& name, const Text&) override {
    shown.push_back(name);
  }
  std::vector<Text> shown;
};

std::vector<HistoryEntry> ReadBack(const fs::path& file) {
  HistoryOpening opening = HistoryStore::Open(file);
  if (!opening.store) return {};
  return opening.store->Recent(1000).entries;
}

class HistoryRecorderTest : public ::testing::Test {
 protected:
  HistoryRecorder Recorder(std::optional<fs::path> file) {
    return HistoryRecorder(std::move(file), [this](const HistoryProblem& problem) {
      problems_.push_back(problem.reason);
      kept_.push_back(problem.kept);
    });
  }
  TempDir scratch_;
  fs::path file_ = scratch_.path() / "velmora" / "history.sqlite";
  std::vector<std::string> problems_;
  std::vector<bool> kept_;
};

TEST_F(HistoryRecorderTest, EveryListedUploadIsRecordedBeforeItIsShown) {
  HistoryRecorder history = Recorder(file_);
  NullView shown;
  RecordingBatchView view(shown, &history, [](const UploadOutcome&) { return Text("refused"); });
  UploadOutcome good{"https://pics/large/abc"};
  good.size = 42;
  UploadOutcome bad{"https://pics/large/", UploadFailure::HttpStatus, 413};
  bad.size = 7;
  view.AddUploaded(good, "a.png", "/p/a.png");
  view.AddUploaded(bad, "clipboard-20240501-090807.png", "");
  EXPECT_EQ(shown.shown, (std::vector<Text>{"a.png", "clipboard-20240501-090807.png"}));

  const std::vector<HistoryEntry> records = ReadBack(file_);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].name, Text("a.png"));
  EXPECT_EQ(records[1].path, Text("/p/a.png"));
  EXPECT_EQ(records[1].size, 42);
  EXPECT_TRUE(records[1].succeeded);
  EXPECT_EQ(records[1].outcome, Text("https://pics/large/abc"));
  EXPECT_GT(records[1].time, 1700000000);
  EXPECT_EQ(records[0].path, Text());
  EXPECT_FALSE(records[0].succeeded);
  EXPECT_EQ(records[0].outcome, Text("refused"));
  EXPECT_EQ(records[0].size, 7);
  EXPECT_TRUE(problems_.empty());
}

struct UnusableCase {
  const char* name;
  // Spoils the history's place before the first record.
  void (*spoil)(const fs::path& file);
};
void PrintTo(const UnusableCase& c, std::ostream* out) { *out << c.name; }

class UnusableHistory : public HistoryRecorderTest,
                        public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableHistory, IsToldOnceAndTheUploadsAreStillShown) {
  GetParam().spoil(file_);
  HistoryRecorder history = Recorder(file_);
  NullView shown;
  RecordingBatchView view(shown, &history, {});
  for (int k = 0; k < 3; ++k) view.AddUploaded(UploadOutcome{"https://l/x"}, "a.png", "/a.png");
  EXPECT_EQ(shown.shown.size(), 3u);
  ASSERT_EQ(problems_.size(), 1u);
  EXPECT_NE(problems_[0].find(file_.string()), std::string::npos) << problems_[0];
  EXPECT_FALSE(kept_[0]);  // waiting would not mend it: said as not recorded
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableHistory,
    ::testing::Values(UnusableCase{"CorruptFile",
                                   [](const fs::path& file) {
                                     fs::create_directories(file.parent_path());
                                     std::ofstream(file, std::ios::binary)
                                         << std::string(8192, '\x5a') << "not a database";
                                   }},
                      UnusableCase{"FolderInItsPlace",
                                   [](const fs::path& file) { fs::create_directories(file); }},
                      UnusableCase{"FileInPlaceOfItsFolder",
                                   [](const fs::path& file) {
                                     std::ofstream(file.parent_path()) << "a file, not a folder";
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryRecorderTest, NoPlaceIsToldOnce) {
  HistoryRecorder history = Recorder(std::nullopt);
  EXPECT_FALSE(history.HasPlace());
  history.Record(HistoryEntry{0, "a.png", "/a.png", 1, true, "https://l/a"});
  history.Record(HistoryEntry{0, "b.png", "/b.png", 1, true, "https://l/b"});
  ASSERT_EQ(problems_.size(), 1u);
  EXPECT_NE(problems_[0].find("XDG_DATA_HOME"), std::string::npos);
}

// Workers of one window record at once through one recorder.
TEST_F(HistoryRecorderTest, SeveralThreadsLoseNoRecord) {
  HistoryRecorder history = Recorder(file_);
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&history, w] {
      for (int k = 0; k < 25; ++k) {
        history.Record(HistoryEntry{0, Text("w" + std::to_string(w) + "-" + std::to_string(k)),
                                    "/x", 1, true, "https://l/x"});
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(ReadBack(file_).size(), 100u);
  EXPECT_TRUE(problems_.empty());
}

TEST(HistoryRecorderFromEnvironment, RecordingOffGivesNone) {
  TempDir scratch;
  setenv("XDG_DATA_HOME", scratch.path().c_str(), 1);
  setenv("VELMORA_NO_HISTORY", "1", 1);
  EXPECT_EQ(HistoryRecorder::FromEnvironment({}), nullptr);
  setenv("VELMORA_NO_HISTORY", "0", 1);
  const auto recorder = HistoryRecorder::FromEnvironment({});
  ASSERT_NE(recorder, nullptr);
  EXPECT_EQ(recorder->file(), scratch.path() / "velmora" / "history.sqlite");
  unsetenv("VELMORA_NO_HISTORY");
  unsetenv("XDG_DATA_HOME");
  // Nothing was recorded, so nothing was created.
  EXPECT_FALSE(fs::exists(scratch.path() / "velmora"));
}

// A record names its file wherever it is read: relative paths get the
// current folder in front, without "." parts.
TEST(AbsolutePathTest, PathsAreStoredAbsolute) {
  const std::string here = fs::current_path().string();
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"/p/a.png", "/p/a.png"},
      {"a.png", here + "/a.png"},
      {"./shots/./a.png", here + "/shots/a.png"},
      {"../up/a.png", here + "/../up/a.png"},
      {"\xCD\xBC.png", here + "/\xCD\xBC.png"},
  };
  for (const auto& [given, stored] : cases) {
    EXPECT_EQ(AbsolutePath(Text(given)), Text(stored)) << given;
  }
}

TEST_F(HistoryRecorderTest, RecordsKeepTheDestinationAndHowToUndoTheUpload) {
  HistoryRecorder history = Recorder(file_);
  NullView shown;
  RecordingBatchView view(shown, &history, {});
  UploadOutcome good{"https://bucket.example/k/abc.png"};
  good.destination = Text("my bucket");
  good.deletion = Text("k/abc.png");
  view.AddUploaded(good, "abc.png", "abc.png");
  const std::vector<HistoryEntry> records = ReadBack(file_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].destination, Text("my bucket"));
  EXPECT_EQ(records[0].deletion, Text("k/abc.png"));
  EXPECT_EQ(records[0].path, Text((fs::current_path() / "abc.png").string()));
  EXPECT_TRUE(problems_.empty());
}

}  // namespace
}  // namespace velmora::testing
