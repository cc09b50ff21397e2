// The window's one worker: drops become batches that go up one after
// another, in the order they came, away from the GUI thread, and closing the window
// in the middle of an upload to a host that has stopped reading ends the
// batch at once, joins the worker and leaves nothing behind that reaches
// the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/main_window.h"
#include "shell/report_list.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/http_message.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "upload/upload_image.h"

namespace velmora::testing {
namespace {

TEST(WindowWorker, DropsGoUpInOrderAwayFromTheGuiThread) {
  struct Calls {
    std::mutex mutex;
    std::vector<std::string> posted;
    std::vector<std::thread::id> threads;
  };
  auto calls = std::make_shared<Calls>();
  DroppedFilesScope dropped;
  TempDir files;
  MainWindow window([calls](ByteView bytes, const SendProgress&, const StillWanted&) {
    std::lock_guard lock(calls->mutex);
    calls->posted.emplace_back(bytes.begin(), bytes.end());
    calls->threads.push_back(std::this_thread::get_id());
    return UploadOutcome{Text("https://pics.example/large/") +
                         Text(std::string(bytes.begin(), bytes.end()))};
  });
  window.show();
  EXPECT_FALSE(window.Worker().AnyAdded());
  for (const char* name : {"a", "b", "c"}) {
    WriteFile(files.path() / (std::string(name) + ".png"), name);
    window.OnPathsDropped({PathText(files.path() / (std::string(name) + ".png"))});
  }
  EXPECT_TRUE(window.Worker().AnyAdded());
  ASSERT_TRUE(RunEventsUntil([&] { return window.Worker().Idle(); }));

  std::lock_guard lock(calls->mutex);
  EXPECT_EQ(calls->posted, (std::vector<std::string>{"a", "b", "c"}));
  for (const std::thread::id& thread : calls->threads)
    EXPECT_NE(thread, std::this_thread::get_id());
  ASSERT_EQ(window.FileList().rowCount(), 3);
  EXPECT_EQ(window.FileList().RowText(0), Text("a.png"));
  EXPECT_EQ(window.FileList().RowText(2), Text("c.png"));
  EXPECT_EQ(window.LinkList().RowText(0), Text("https://pics.example/large/c"));
  EXPECT_EQ(window.LinkList().RowText(2), Text("https://pics.example/large/a"));
}

// The host holds the first picture half-read for as long as the test
// wants. Closing the window does not wait for the host: the upload's
// transfer ends with the close and the worker is joined, nothing more is
// listed, and the batch queued behind it never starts.
TEST(WindowWorker, ClosingInTheMiddleOfAnUploadEndsTheBatchAtOnce) {
  ScriptedServer host(
      StallBodyAfter(1024 * 1024, HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"abc.png"})")));
  host.hold();
  struct Uploads {
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
  };
  auto uploads = std::make_shared<Uploads>();
  WindowServices services;
  services.notifier.reset();
  services.upload = [uploads, endpoint = UploadEndpoint{Text(host.origin()), "pictures.example"}](
                        ByteView bytes, const SendProgress& progress,
                        const StillWanted& stillWanted) {
    ++uploads->started;
    UploadOutcome outcome = UploadWithOutcome(bytes, endpoint, nullptr, progress, stillWanted);
    ++uploads->ended;
    return outcome;
  };
  DroppedFilesScope dropped;
  TempDir files;
  const std::string big(8 * 1024 * 1024, 'b');
  WriteFile(files.path() / "big.png", QByteArray(big.data(), static_cast<qsizetype>(big.size())));
  WriteFile(files.path() / "next.png", DistinctPng(1));
  WriteFile(files.path() / "later.png", DistinctPng(2));

  auto window = std::make_unique<MainWindow>(std::move(services));
  window->show();
  window->OnPathsDropped({PathText(files.path() / "big.png"), PathText(files.path() / "next.png")});
  window->OnPathsDropped({PathText(files.path() / "later.png")});
  // The GUI thread keeps running its events while the host is awaited: the
  // worker shows its status through it.
  std::future<bool> stalled = std::async(std::launch::async, [&] { return host.waitUntilHeld(); });
  ASSERT_TRUE(RunEventsUntil(
      [&] { return stalled.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  ASSERT_TRUE(stalled.get());

  window->close();
  const int endedAtClose = uploads->ended;
  EXPECT_TRUE(window->Worker().Idle());
  // The stopped picture is never listed, nor anything after it.
  QApplication::processEvents();
  EXPECT_TRUE(window->Records().empty());
  EXPECT_EQ(window->FileList().rowCount(), 0);
  EXPECT_EQ(window->LinkList().rowCount(), 0);
  window.reset();
  // Whatever the worker had queued for the GUI thread finds no window.
  QApplication::processEvents();
  host.release();

  EXPECT_EQ(endedAtClose, 1) << "the upload was left running after the close";
  EXPECT_EQ(uploads->started, 1);
}

// The same close with nothing under way and a batch that waits for the
// "not a picture" box: the worker's wait ends with the window.
TEST(WindowWorker, ClosingWhileTheRefusalBoxIsOpenEndsTheBatch) {
  DroppedFilesScope dropped;
  TempDir files;
  WriteFile(files.path() / "notes.txt", "text");
  auto window = std::make_unique<MainWindow>([](ByteView, const SendProgress&, const StillWanted&) {
    return UploadOutcome{"https://pics.example/large/x"};
  });
  window->show();
  window->OnPathsDropped({PathText(files.path() / "notes.txt")});
  ASSERT_TRUE(RunEventsUntil([] { return OpenMessageBox() != nullptr; }));
  EXPECT_FALSE(window->Worker().Idle());
  window->close();
  EXPECT_TRUE(window->Worker().Idle());
  window.reset();
  if (QMessageBox* box = OpenMessageBox()) box->button(QMessageBox::Ok)->click();
  QApplication::processEvents();
}

}  // namespace
}  // namespace velmora::testing
