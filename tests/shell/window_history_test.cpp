// The window's uploads in the history, with the real host behind it and a
// real SQLite file under a data folder of the test's own: every file is
// recorded, success or failure; VELMORA_NO_HISTORY records nothing; a
// corrupt history is said once in the notice pane's tip and the uploads go
// on; "历史记录" shows the records.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTableWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "shell/history_window.h"
#include "shell/main_window.h"
#include "shell/report_list.h"
#include "shell/status_bar.h"
#include "shell/window_design.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/host_process.h"
#include "tests/support/temp_dir.h"
#include "upload/history_store.h"
#include "upload/upload_image.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

class WindowHistory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { host_ = std::make_unique<HostProcess>(); }
  static void TearDownTestSuite() { host_.reset(); }

  void SetUp() override {
    setenv("XDG_DATA_HOME", dataHome_.path().c_str(), 1);
    unsetenv("VELMORA_NO_HISTORY");
  }
  void TearDown() override {
    if (window_) {
      EXPECT_TRUE(RunEventsUntil([&] { return window_->Worker().Idle(); }));
    }
    window_.reset();
    unsetenv("XDG_DATA_HOME");
    unsetenv("VELMORA_NO_HISTORY");
  }

  // The window as the program makes it, but with the test's host and no
  // notifications.
  MainWindow& Open() {
    WindowServices services = WindowServices::FromEnvironment();
    services.notifier.reset();
    const UploadEndpoint endpoint{Text(host_->uploadHost()), Text(host_->pictureHost())};
    services.upload = [endpoint](ByteView bytes, const SendProgress& progress, const StillWanted&) {
      return UploadWithOutcome(bytes, endpoint, nullptr, progress);
    };
    window_ = std::make_unique<MainWindow>(std::move(services));
    window_->show();
    return *window_;
  }
  Text Picture(const std::string& name, int seed) {
    const fs::path path = files_.path() / name;
    WriteFile(path, DistinctPng(seed));
    return PathText(path);
  }
  Text Fake(const std::string& name) {
    const fs::path path = files_.path() / name;
    WriteFile(path, "just text");  // named like a picture; the host refuses it
    return PathText(path);
  }
  void Drop(const TextList& paths) {
    window_->OnPathsDropped(paths);
    ASSERT_TRUE(RunEventsUntil([&] { return window_->Worker().Idle(); }));
  }
  fs::path HistoryFile() const { return dataHome_.path() / "velmora" / "history.sqlite"; }
  std::vector<HistoryEntry> Records() const {
    HistoryOpening opening = HistoryStore::Open(HistoryFile());
    EXPECT_NE(opening.store, nullptr) << opening.error.message;
    return opening.store ? opening.store->Recent(100).entries : std::vector<HistoryEntry>{};
  }
  Text NoticeTip() const { return window_->Bar().Pane(0).tip; }

  static inline std::unique_ptr<HostProcess> host_;
  DroppedFilesScope dropped_;
  TempDir dataHome_;
  TempDir files_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(WindowHistory, EveryUploadIsRecordedSuccessOrFailure) {
  MainWindow& window = Open();
  const Text good = Picture("good.png", 1), fake = Fake("fake.png");
  Drop({good, fake});
  ASSERT_EQ(window.LinkList().rowCount(), 2);

  const std::vector<HistoryEntry> records = Records();
  ASSERT_EQ(records.size(), 2u);
  const HistoryEntry& failed = records[0];  // newest first
  EXPECT_EQ(failed.name, Text("fake.png"));
  EXPECT_EQ(failed.path, fake);
  EXPECT_EQ(failed.size, 9);
  EXPECT_FALSE(failed.succeeded);
  // The cause in the window's words, as its row shows it.
  EXPECT_EQ(Text(design::kUploadFailedText) + failed.outcome, window.LinkList().RowText(0));
  const HistoryEntry& uploaded = records[1];
  EXPECT_EQ(uploaded.name, Text("good.png"));
  EXPECT_EQ(uploaded.path, good);
  EXPECT_EQ(uploaded.size, DistinctPng(1).size());
  EXPECT_TRUE(uploaded.succeeded);
  EXPECT_EQ(uploaded.outcome, window.LinkList().RowText(1));
  EXPECT_TRUE(NoticeTip().empty());
  // The lists are the design's: nothing of the history is listed in them.
  EXPECT_EQ(window.FileList().rowCount(), 2);
}

TEST_F(WindowHistory, RecordingOffRecordsNothing) {
  setenv("VELMORA_NO_HISTORY", "1", 1);
  MainWindow& window = Open();
  Drop({Picture("a.png", 2)});
  EXPECT_EQ(window.LinkList().rowCount(), 1);
  EXPECT_FALSE(RowFailed(window, window.LinkList(), 0));
  EXPECT_FALSE(fs::exists(HistoryFile()));
  EXPECT_TRUE(NoticeTip().empty());
}

TEST_F(WindowHistory, ACorruptHistoryIsSaidOnceInTheNoticeTip) {
  fs::create_directories(HistoryFile().parent_path());
  std::ofstream(HistoryFile(), std::ios::binary) << std::string(20000, '\x33');
  MainWindow& window = Open();
  int tipChanges = 0;
  Text lastTip;
  QObject::connect(&window, &MainWindow::stateChanged, [&] {
    if (NoticeTip() != lastTip) ++tipChanges;
    lastTip = NoticeTip();
  });
  Drop({Picture("a.png", 3), Picture("b.png", 4)});
  Drop({Picture("c.png", 5)});

  ASSERT_EQ(window.LinkList().rowCount(), 3);
  for (int row = 0; row < 3; ++row) EXPECT_FALSE(RowFailed(window, window.LinkList(), row)) << row;
  EXPECT_EQ(window.Bar().Pane(1).text, Text(design::kStatusDone));
  EXPECT_EQ(window.Bar().Pane(0).text, Text(design::kNoticeText));
  const std::string tip = NoticeTip().str();
  EXPECT_EQ(tip.rfind(design::kHistoryUnusableTip, 0), 0u) << tip;
  EXPECT_NE(tip.find(HistoryFile().string()), std::string::npos) << tip;
  EXPECT_EQ(tipChanges, 1);
}

TEST_F(WindowHistory, NoPlaceForAHistoryIsSaidInTheDesignsWords) {
  unsetenv("XDG_DATA_HOME");
  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  unsetenv("HOME");
  MainWindow& window = Open();
  setenv("HOME", home.c_str(), 1);
  Drop({Picture("a.png", 6)});
  EXPECT_FALSE(RowFailed(window, window.LinkList(), 0));
  EXPECT_EQ(NoticeTip(), Text(design::kHistoryUnusableTip) + design::kHistoryNoPlace);
}

TEST_F(WindowHistory, TheMenusHistoryItemShowsTheRecordsNewestFirst) {
  MainWindow& window = Open();
  Drop({Picture("first.png", 7)});
  Drop({Picture("second.png", 8)});
  QAction* history = window.ListMenu().actions().at(1);
  ASSERT_EQ(history->text(), QString::fromUtf8(design::kHistoryItemText));
  history->trigger();
  ASSERT_NE(window.History(), nullptr);
  EXPECT_TRUE(window.History()->isVisible());
  // The window reads on its own thread.
  ASSERT_TRUE(RunEventsUntil([&] { return !window.History()->Busy(); }));
  const QTableWidget& table = window.History()->Table();
  ASSERT_EQ(table.rowCount(), 2);
  EXPECT_EQ(table.item(0, 1)->text(), "second.png");
  EXPECT_EQ(table.item(1, 1)->text(), "first.png");

  // Chosen again, the same window shows what came since.
  Drop({Picture("third.png", 9)});
  history->trigger();
  ASSERT_TRUE(RunEventsUntil([&] { return !window.History()->Busy(); }));
  EXPECT_EQ(window.History()->Table().rowCount(), 3);
  EXPECT_EQ(window.History()->Table().item(0, 1)->text(), "third.png");
  // "清空" still empties only the two lists.
  window.ListMenu().actions().at(0)->trigger();
  EXPECT_EQ(window.LinkList().rowCount(), 0);
  EXPECT_EQ(Records().size(), 3u);
}

}  // namespace
}  // namespace velmora::testing
