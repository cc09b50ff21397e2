// The status pane keeps its designed place and width whatever it says: a
// failure count too long for the whole wording shows whole in a shorter
// one, the whole wording then being its tip. Beside it, the thin bar of a
// large picture's upload lies inside the pane and moves nothing.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "shell/batch_view_qt.h"
#include "shell/failure_words.h"
#include "shell/main_window.h"
#include "shell/preview_box.h"
#include "shell/qt_text.h"
#include "shell/report_list.h"
#include "shell/send_bar.h"
#include "shell/status_bar.h"
#include "shell/status_fit.h"
#include "shell/window_design.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

// Room the pane's text has: the pane less its border and padding.
constexpr int kTextRoom = design::kStatusPaneWidth - design::kStatusPaneTextMargin;

// Ends a batch with `failures` failures the way a worker does: from another
// thread, waiting for the GUI thread to show it.
void EndBatchWith(MainWindow& window, int failures) {
  auto view = std::make_shared<WindowBatchView>(window);
  std::atomic<bool> shown = false;
  std::thread worker([&] {
    view->ShowStage(BatchStage::Done, failures);
    shown = true;
  });
  const bool settled = RunEventsUntil([&] { return shown.load(); });
  worker.join();
  view->Close();
  ASSERT_TRUE(settled);
}

void ExpectDesignedPanes(const StatusBar& bar) {
  ASSERT_EQ(bar.PaneCount(), 2);
  EXPECT_EQ(bar.Pane(0).text, Text(design::kNoticeText));
  EXPECT_EQ(bar.Pane(0).width, design::kNoticePaneWidth);
  EXPECT_EQ(bar.Pane(1).width, design::kStatusPaneWidth);
  EXPECT_EQ(bar.RightEdges(), (std::vector<int>{600, 730}));
  EXPECT_EQ(bar.PaneRect(1), QRect(600, 0, 130, bar.height()));
}

struct FitCase {
  int failures;
  // The wording shown at the window's own font (QFontMetrics decides which
  // fits; the table only says which ones may be shown).
  std::vector<std::string> allowed;
};

class StatusPaneFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(StatusPaneFit, TheShownTextFitsTheDesignedPane) {
  const int failures = GetParam().failures;
  MainWindow window;
  window.show();
  EndBatchWith(window, failures);

  const StatusBar& bar = window.Bar();
  ExpectDesignedPanes(bar);
  const StatusPane& status = bar.Pane(design::kStatusPaneIndex);
  const QFontMetrics metrics(bar.font());
  EXPECT_LE(metrics.horizontalAdvance(ToQString(status.text)), kTextRoom)
      << status.text.str() << " at " << bar.font().toString().toStdString();
  EXPECT_NE(std::find(GetParam().allowed.begin(), GetParam().allowed.end(), status.text.str()),
            GetParam().allowed.end())
      << status.text.str();
  // The count shows whole, and the whole wording is there to read.
  const Text whole = StatusText(BatchStage::Done, failures);
  if (failures > 0) {
    EXPECT_NE(status.text.str().find(" " + std::to_string(failures) + " "), std::string::npos)
        << status.text.str();
  }
  EXPECT_EQ(status.tip, status.text == whole ? Text() : whole);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StatusPaneFit,
    ::testing::Values(
        FitCase{0, {"状态：上传完成"}}, FitCase{9, {"状态：完成，失败 9 个"}},
        FitCase{200, {"状态：完成，失败 200 个", "状态：失败 200 个"}},
        FitCase{10000, {"状态：完成，失败 10000 个", "状态：失败 10000 个", "失败 10000 个"}}),
    [](const ::testing::TestParamInfo<FitCase>& info) {
      return "failures" + std::to_string(info.param.failures);
    });

// The choice itself, at widths that force each wording in turn; past the
// shortest, the text is cut to the room. The tip holds the whole wording.
TEST(StatusPaneFit, EachWordingInTurnThenCut) {
  QFont font;
  font.setPixelSize(12);
  const QFontMetrics metrics(font);
  const Text whole = StatusText(BatchStage::Done, 10000);
  EXPECT_EQ(whole, Text("状态：上传完成，失败 10000 个"));
  const TextList wordings = StatusWordings(BatchStage::Done, 10000);
  ASSERT_EQ(wordings.size(), 3u);
  EXPECT_EQ(wordings[0], Text("状态：完成，失败 10000 个"));
  EXPECT_EQ(wordings[1], Text("状态：失败 10000 个"));
  EXPECT_EQ(wordings[2], Text("失败 10000 个"));
  for (std::size_t k = 0; k < wordings.size(); ++k) {
    const int room = metrics.horizontalAdvance(ToQString(wordings[k]));
    const FittedStatus fitted = FitStatus(whole, wordings, metrics, room);
    EXPECT_EQ(fitted.text, wordings[k]);
    EXPECT_EQ(fitted.tip, whole);
  }
  const int tooSmall = metrics.horizontalAdvance(ToQString(wordings.back())) - 1;
  const FittedStatus cut = FitStatus(whole, wordings, metrics, tooSmall);
  EXPECT_LE(metrics.horizontalAdvance(ToQString(cut.text)), tooSmall);
  EXPECT_NE(cut.text, wordings.back());
  EXPECT_EQ(cut.tip, whole);
  // The one wording of a stage without a count shows without a tip.
  const FittedStatus done = FitStatus("状态：上传完成", {"状态：上传完成"}, metrics, 1000);
  EXPECT_EQ(done.text, Text("状态：上传完成"));
  EXPECT_TRUE(done.tip.empty());
  // Stages without a count have one wording.
  EXPECT_EQ(StatusWordings(BatchStage::Uploading, 3), TextList{"状态：正在上传..."});
  EXPECT_EQ(StatusWordings(BatchStage::Done, 0), TextList{"状态：上传完成"});
}

// A font too large for any wording: the pane still keeps its place and
// width, the text is cut to it, and the tip holds it whole, count included.
TEST(StatusPaneFit, ALargeFontCutsTheTextNotThePane) {
  MainWindow window;
  window.show();
  QFont large = window.Bar().font();
  large.setPixelSize(40);
  window.Bar().setFont(large);
  EndBatchWith(window, 10000);

  const StatusBar& bar = window.Bar();
  ExpectDesignedPanes(bar);
  const StatusPane& status = bar.Pane(design::kStatusPaneIndex);
  EXPECT_LE(QFontMetrics(bar.font()).horizontalAdvance(ToQString(status.text)), kTextRoom);
  EXPECT_EQ(status.tip, Text("状态：上传完成，失败 10000 个"));
}

// An uploader that reports a large picture half sent, then waits until the
// test lets it finish.
class HeldUpload {
 public:
  PictureUploader Uploader() {
    return [this](ByteView bytes, const SendProgress& progress, const StillWanted&) {
      const auto total = static_cast<std::int64_t>(bytes.size());
      if (progress) progress(total / 2, total);
      std::unique_lock lock(mutex_);
      released_.wait(lock, [&] { return release_; });
      release_ = false;
      return UploadOutcome{"https://127.0.0.1:9/large/x"};
    };
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
};

struct BarCase {
  const char* name;
  std::size_t bytes;
  bool shown;
};

class SendBarShown : public ::testing::TestWithParam<BarCase> {};

TEST_P(SendBarShown, OnlyWhileALargePictureGoesUp) {
  HeldUpload held;
  DroppedFilesScope dropped;
  TempDir files;
  MainWindow window(held.Uploader());
  window.show();
  const SendBar& bar = window.SendProgress();
  EXPECT_FALSE(bar.isVisible());
  const QRect files0 = window.FileList().geometry(), links0 = window.LinkList().geometry();
  const QRect preview0 = window.Preview().geometry(), status0 = window.Bar().geometry();

  const auto path = files.path() / "picture.png";
  WriteFile(path, QByteArray(static_cast<qsizetype>(GetParam().bytes), 'p'));
  window.OnPathsDropped({PathText(path)});
  // The upload is under way, half sent, and held there.
  ASSERT_TRUE(RunEventsUntil([&] { return !window.Bar().Pane(1).tip.empty(); }));
  QApplication::processEvents();
  EXPECT_EQ(bar.isVisible(), GetParam().shown);
  if (GetParam().shown) {
    // Half sent, in thousandths, rounded down.
    const auto total = static_cast<std::int64_t>(GetParam().bytes);
    EXPECT_EQ(bar.value(), static_cast<int>(total / 2 * 1000 / total));
    EXPECT_TRUE(window.Bar().PaneRect(1).contains(bar.geometry())) << bar.geometry().x();
    EXPECT_LE(bar.height(), kSendBarHeight);
    EXPECT_FALSE(bar.isTextVisible());
  }
  // The designed controls and texts stay as they were.
  EXPECT_EQ(window.FileList().geometry(), files0);
  EXPECT_EQ(window.LinkList().geometry(), links0);
  EXPECT_EQ(window.Preview().geometry(), preview0);
  EXPECT_EQ(window.Bar().geometry(), status0);
  ExpectDesignedPanes(window.Bar());
  EXPECT_EQ(window.Bar().Pane(1).text, Text("状态：正在上传..."));

  held.Release();
  ASSERT_TRUE(RunEventsUntil([&] { return window.Worker().Idle(); }));
  EXPECT_FALSE(bar.isVisible());
  EXPECT_EQ(window.Bar().Pane(1).text, Text("状态：上传完成"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, SendBarShown,
                         ::testing::Values(BarCase{"small", 2048, false},
                                           BarCase{"exactlyOneMiB", 1024 * 1024, false},
                                           BarCase{"overOneMiB", 1024 * 1024 + 1, true},
                                           BarCase{"large", 3 * 1024 * 1024, true}),
                         [](const ::testing::TestParamInfo<BarCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velmora::testing
