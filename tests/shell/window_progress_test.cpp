// The status pane while a big picture goes up: its text stays the design's,
// its tip tells the file's place in the batch and how much has been sent,
// and the tip goes once the batch is done. Then the desktop notification
// at a batch's end, sent only while the window is not the active one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThreadPool>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "shell/main_window.h"
#include "shell/report_list.h"
#include "shell/status_bar.h"
#include "shell/window_design.h"
#include "tests/shell/private_bus.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/http_message.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "upload/upload_image.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

TEST(WindowProgress, TheStatusTipFollowsTheUploadAndTheTextStaysTheDesigns) {
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"big"})")});
  server.hold();
  WindowServices services;
  const UploadEndpoint endpoint{Text(server.origin()), "pictures.example"};
  services.upload = [endpoint](ByteView bytes, const SendProgress& progress, const StillWanted&) {
    return UploadWithOutcome(bytes, endpoint, nullptr, progress);
  };
  DroppedFilesScope dropped;
  TempDir files;
  MainWindow window(std::move(services));
  window.show();
  // Each tip the pane had, with the text it had beside it.
  std::set<std::pair<std::string, std::string>> tips;
  QObject::connect(&window, &MainWindow::stateChanged, [&] {
    tips.emplace(window.Bar().Pane(1).tip.str(), window.Bar().Pane(1).text.str());
  });

  const fs::path small = files.path() / "small.png", big = files.path() / "big.png";
  WriteFile(small, DistinctPng(1));
  std::ofstream(big, std::ios::binary) << std::string(4 * 1024 * 1024, 'b');
  window.OnPathsDropped({PathText(small), PathText(big)});

  // The first file's reply is held: it has gone out whole, and waits.
  const std::string sentWhole = "第 1 / 2 个，已发送 " + std::to_string(DistinctPng(1).size()) +
                                " B / " + std::to_string(DistinctPng(1).size()) + " B";
  ASSERT_TRUE(RunEventsUntil([&] {
    return window.Bar().Pane(1).tip.str().rfind(sentWhole, 0) == 0;
  })) << window.Bar().Pane(1).tip.str();
  EXPECT_EQ(window.Bar().Pane(1).text, Text(design::kStatusUploading));
  server.release();
  ASSERT_TRUE(RunEventsUntil([&] { return window.Worker().Idle(); }));
  bool bigSentWhole = false;
  for (const auto& [tip, text] : tips) {
    if (tip.rfind("第 2 / 2 个，已发送 4.0 MB / 4.0 MB", 0) != 0) continue;
    bigSentWhole = true;
    EXPECT_EQ(text, design::kStatusUploading);
  }
  EXPECT_TRUE(bigSentWhole);

  EXPECT_EQ(window.Bar().Pane(1).text, Text(design::kStatusDone));
  EXPECT_TRUE(window.Bar().Pane(1).tip.empty());
  EXPECT_EQ(window.Bar().RightEdges(), (std::vector<int>{600, 730}));
  for (const auto& [tip, text] : tips) {
    EXPECT_TRUE(tip.empty() || tip.rfind("第 ", 0) == 0) << tip;
  }
}

// Each batch's outcomes in turn: two links, then one failure.
class Notified : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().isEmpty()) << bus_.log().toStdString();
    ASSERT_TRUE(listener_.owned());
    WindowServices services;
    services.notifier.emplace(bus_.address());
    services.upload = [this](ByteView, const SendProgress&, const StillWanted&) {
      return next_++ < 2
                 ? UploadOutcome{"https://pics.example/large/ok"}
                 : UploadOutcome{"https://pics.example/large/", UploadFailure::HttpStatus, 500};
    };
    window_ = std::make_unique<MainWindow>(std::move(services));
  }
  void Drop(const TextList& paths) {
    window_->OnPathsDropped(paths);
    ASSERT_TRUE(RunEventsUntil([&] { return window_->Worker().Idle(); }));
    // The notifier hands its message over from Qt's pool.
    QThreadPool::globalInstance()->waitForDone();
  }
  Text Picture(const std::string& name, int seed) {
    const fs::path path = files_.path() / name;
    WriteFile(path, DistinctPng(seed));
    return PathText(path);
  }

  TempDir scratch_;
  PrivateBus bus_{scratch_.path()};
  NotificationListener listener_{bus_.address()};
  DroppedFilesScope dropped_;
  TempDir files_;
  std::atomic<int> next_{0};
  std::unique_ptr<MainWindow> window_;
};

// A batch that ends while the user looks at the window tells nobody; one
// that ends while they look elsewhere is notified with its own counts. The
// two go over one connection, in order, so the second's arrival shows the
// first was never sent.
TEST_F(Notified, OnlyABatchEndingWhileTheWindowIsNotActive) {
  window_->show();
  window_->activateWindow();
  ASSERT_TRUE(RunEventsUntil([&] { return window_->isActiveWindow(); }));
  Drop({Picture("a.png", 1), Picture("b.png", 2)});
  EXPECT_EQ(window_->LinkList().rowCount(), 2);

  window_->hide();
  ASSERT_TRUE(RunEventsUntil([&] { return !window_->isActiveWindow(); }));
  Drop({Picture("c.png", 3)});
  ASSERT_TRUE(RunEventsUntil([&] { return !listener_.Calls().empty(); }));
  const std::vector<QDBusMessage> calls = listener_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].member(), "Notify");
  EXPECT_EQ(calls[0].arguments().at(4).toString(), QString::fromUtf8("已上传 0 个，失败 1 个"));
}

}  // namespace
}  // namespace velmora::testing
