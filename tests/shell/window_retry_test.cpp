// "重新上传" on a failed file: it goes up again on a worker thread, and its
// two rows are replaced in place by the new outcome, so both lists stay
// paired; a pasted picture is tried again from the bytes kept with it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QThread>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/main_window.h"
#include "shell/report_list.h"
#include "shell/status_bar.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

// Outcomes handed out in turn, with the bytes and threads of every call.
class Script {
 public:
  explicit Script(std::vector<UploadOutcome> outcomes) : outcomes_(std::move(outcomes)) {}
  PictureUploader Uploader() {
    return [this](ByteView bytes, const SendProgress&, const StillWanted&) {
      std::lock_guard lock(mutex_);
      posted_.emplace_back(bytes.begin(), bytes.end());
      threads_.push_back(std::this_thread::get_id());
      return outcomes_.at(next_++);
    };
  }
  std::vector<ByteSet> Posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }
  bool AnyOnThisThread() {
    std::lock_guard lock(mutex_);
    for (const auto& id : threads_) {
      if (id == std::this_thread::get_id()) return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<UploadOutcome> outcomes_;
  std::size_t next_ = 0;
  std::vector<ByteSet> posted_;
  std::vector<std::thread::id> threads_;
};

const UploadOutcome kRefused{"https://pics.example/large/", UploadFailure::HttpStatus, 503};
UploadOutcome Link(const char* id) {
  return UploadOutcome{Text("https://pics.example/large/") + id};
}

class WindowRetry : public ::testing::Test {
 protected:
  explicit WindowRetry(std::vector<UploadOutcome> outcomes) : script(std::move(outcomes)) {}
  void SetUp() override { window.show(); }
  void TearDown() override {
    EXPECT_TRUE(RunEventsUntil([&] { return window.Worker().Idle(); }));
  }
  Text Picture(const std::string& name, int seed) {
    const auto path = files.path() / name;
    WriteFile(path, DistinctPng(seed));
    return PathText(path);
  }
  bool Settle() {
    return RunEventsUntil([&] { return window.Worker().Idle(); });
  }
  std::vector<Text> Links() const {
    std::vector<Text> links;
    for (int row = 0; row < window.LinkList().rowCount(); ++row) {
      links.push_back(window.LinkList().RowText(row));
    }
    return links;
  }
  // The number of the record file row `row` shows.
  std::uint64_t IdOfFileRow(int row) const {
    return window.Records().all().at(static_cast<std::size_t>(row)).number;
  }

  Script script;
  DroppedFilesScope dropped;
  TempDir files;
  MainWindow window{script.Uploader()};
};

class RetryFile : public WindowRetry {
 protected:
  RetryFile() : WindowRetry({kRefused, Link("b"), kRefused, Link("a-again")}) {}
};

TEST_F(RetryFile, TheRowsOfTheFileAreReplacedInPlace) {
  const Text a = Picture("a.png", 1), b = Picture("b.png", 2), c = Picture("c.png", 3);
  window.OnPathsDropped({a, b, c});
  ASSERT_TRUE(Settle());
  ASSERT_EQ(Links(),
            (std::vector<Text>{"上传失败：HTTP 503 服务暂不可用", "https://pics.example/large/b",
                               "上传失败：HTTP 503 服务暂不可用"}));
  EXPECT_TRUE(window.Records().CanRetry(IdOfFileRow(0)));
  EXPECT_FALSE(window.Records().CanRetry(IdOfFileRow(1)));  // b became a link

  window.OnRetrySelected(IdOfFileRow(0));
  EXPECT_FALSE(window.Records().CanRetry(IdOfFileRow(0)));  // not twice at once
  ASSERT_TRUE(Settle());

  // a's rows are file row 0 and link row 2, as before; c is still failed.
  EXPECT_EQ(Links(),
            (std::vector<Text>{"上传失败：HTTP 503 服务暂不可用", "https://pics.example/large/b",
                               "https://pics.example/large/a-again"}));
  EXPECT_FALSE(RowFailed(window, window.LinkList(), 2));
  EXPECT_FALSE(RowFailed(window, window.FileList(), 0));
  EXPECT_TRUE(RowFailed(window, window.LinkList(), 0));
  EXPECT_TRUE(RowFailed(window, window.FileList(), 2));
  EXPECT_EQ(window.FileList().RowText(0), Text("a.png"));
  EXPECT_EQ(window.FileList().RowText(0, 1), a);
  EXPECT_EQ(window.FileList().rowCount(), 3);
  // c's rows are still listed as a failure, and the status says so.
  EXPECT_EQ(window.Bar().Pane(1).text, Text("状态：完成，失败 1 个"));
  EXPECT_EQ(window.Bar().Pane(1).tip, Text("状态：上传完成，失败 1 个"));
  // The file was read again and posted from a worker, never this thread.
  ASSERT_EQ(script.Posted().size(), 4u);
  EXPECT_EQ(script.Posted()[3], script.Posted()[0]);
  EXPECT_FALSE(script.AnyOnThisThread());
  EXPECT_FALSE(window.Records().CanRetry(IdOfFileRow(0)));
}

class RetryOneOfThree : public WindowRetry {
 protected:
  RetryOneOfThree() : WindowRetry({kRefused, kRefused, kRefused, Link("a-again")}) {}
};

// Another try that succeeds leaves the other failures listed: the status
// counts them, not only the try's own outcome.
TEST_F(RetryOneOfThree, TheStatusCountsTheFailuresStillListed) {
  window.OnPathsDropped({Picture("a.png", 6), Picture("b.png", 7), Picture("c.png", 8)});
  ASSERT_TRUE(Settle());
  EXPECT_EQ(window.Bar().Pane(1).text, Text("状态：完成，失败 3 个"));
  EXPECT_EQ(window.Bar().Pane(1).tip, Text("状态：上传完成，失败 3 个"));
  EXPECT_EQ(window.Records().FailedCount(), 3);

  window.OnRetrySelected(IdOfFileRow(0));
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(RowFailed(window, window.FileList(), 0));
  EXPECT_EQ(window.Records().FailedCount(), 2);
  EXPECT_EQ(window.Bar().Pane(1).text, Text("状态：完成，失败 2 个"));
  EXPECT_EQ(window.Bar().Pane(1).tip, Text("状态：上传完成，失败 2 个"));
}

class RetryAfterClear : public WindowRetry {
 protected:
  RetryAfterClear() : WindowRetry({kRefused, Link("later")}) {}
};

// The lists were emptied while the file went up again: the outcome is
// listed anew rather than lost.
TEST_F(RetryAfterClear, TheOutcomeIsListedAnew) {
  window.OnPathsDropped({Picture("a.png", 4)});
  ASSERT_TRUE(Settle());
  const std::uint64_t id = IdOfFileRow(0);
  window.OnRetrySelected(id);
  window.OnClearSelected();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Links(), std::vector<Text>{"https://pics.example/large/later"});
  EXPECT_EQ(window.FileList().RowText(0), Text("a.png"));
}

class RetryPaste : public WindowRetry {
 protected:
  RetryPaste() : WindowRetry({kRefused, kRefused, Link("pasted")}) {}
};

TEST_F(RetryPaste, APastedPictureIsTriedAgainFromItsKeptBytes) {
  auto* data = new QMimeData;
  data->setData("image/png", DistinctPng(5));
  QApplication::clipboard()->setMimeData(data);
  window.OnPasteRequested();
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(RowFailed(window, window.LinkList(), 0));
  // The clipboard moves on; the failed picture does not.
  QApplication::clipboard()->setText("something else");

  window.OnRetrySelected(IdOfFileRow(0));
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(RowFailed(window, window.LinkList(), 0));
  EXPECT_EQ(window.Bar().Pane(1).text, Text("状态：完成，失败 1 个"));
  EXPECT_EQ(window.Bar().Pane(1).tip, Text("状态：上传完成，失败 1 个"));
  window.OnRetrySelected(IdOfFileRow(0));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Links(), std::vector<Text>{"https://pics.example/large/pasted"});
  EXPECT_EQ(window.Bar().Pane(1).text, Text("状态：上传完成"));
  EXPECT_EQ(window.FileList().RowText(0, 1), Text());
  const QByteArray pasted = DistinctPng(5);
  const ByteSet png(pasted.begin(), pasted.end());
  EXPECT_EQ(script.Posted(), (std::vector<ByteSet>{png, png, png}));
  EXPECT_FALSE(window.Records().CanRetry(IdOfFileRow(0)));
}

}  // namespace
}  // namespace velmora::testing
