// Ctrl+V on the real window over a real X clipboard: another program
// (xclip) owns it with a screenshot's PNG or a file manager's
// text/uri-list, and the window uploads to the real host. Runs only on an X
// display: the shell_tests_x_paste entry starts one, and the offscreen run
// leaves these tests out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "http/http_request.h"
#include "shell/dropped_files.h"
#include "shell/main_window.h"
#include "shell/report_list.h"
#include "tests/shell/window_test_support.h"
#include "tests/shell/xclip_offer.h"
#include "tests/support/host_process.h"
#include "tests/support/temp_dir.h"
#include "upload/upload_image.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

ByteSet Bytes(const QByteArray& bytes) { return ByteSet(bytes.begin(), bytes.end()); }

class XClipboardPasteWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "needs an X display";
    host_ = std::make_unique<HostProcess>();
    WindowServices services;
    const UploadEndpoint endpoint{Text(host_->uploadHost()), Text(host_->pictureHost())};
    services.upload = [endpoint](ByteView bytes, const SendProgress& progress, const StillWanted&) {
      return UploadWithOutcome(bytes, endpoint, nullptr, progress);
    };
    window_ = std::make_unique<MainWindow>(std::move(services));
    window_->show();
    window_->FileList().setFocus();
  }
  void TearDown() override {
    if (window_) {
      EXPECT_TRUE(RunEventsUntil([&] { return window_->Worker().Idle(); }));
    }
    xclip_.Withdraw();
  }

  bool Offer(const char* type, const QByteArray& bytes) {
    return xclip_.Offer(type, bytes, scratch_.path());
  }
  void PressCtrlV() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    QApplication::sendEvent(&window_->FileList(), &press);
    ASSERT_TRUE(RunEventsUntil([&] { return window_->Worker().Idle(); }));
  }
  ByteSet Fetch(const Text& link) {
    setenv("VELMORA_CA_FILE", host_->caFile().c_str(), 1);
    HttpExchange exchange;
    return HttpRequest(link, 0, exchange);
  }

  DroppedFilesScope dropped_;
  TempDir scratch_;
  std::unique_ptr<HostProcess> host_;
  std::unique_ptr<MainWindow> window_;
  XclipOffer xclip_;
};

TEST_F(XClipboardPasteWindow, AScreenshotIsUploadedAsABatchOfOne) {
  const QByteArray png = DistinctPng(77);
  ASSERT_TRUE(Offer("image/png", png));
  PressCtrlV();
  ASSERT_EQ(window_->FileList().rowCount(), 1);
  EXPECT_TRUE(QRegularExpression("^clipboard-\\d{8}-\\d{6}\\.png$")
                  .match(QString::fromStdString(window_->FileList().RowText(0).str()))
                  .hasMatch());
  EXPECT_EQ(window_->FileList().RowText(0, 1), Text());
  ASSERT_EQ(window_->LinkList().rowCount(), 1);
  EXPECT_FALSE(RowFailed(*window_, window_->LinkList(), 0));
  EXPECT_EQ(Fetch(window_->LinkList().RowText(0)), Bytes(png));
}

TEST_F(XClipboardPasteWindow, FileUrlsAreUploadedAsADrop) {
  const fs::path a = scratch_.path() / "海边.png", b = scratch_.path() / "b.gif";
  WriteFile(a, DistinctPng(78));
  WriteFile(b, DistinctPng(79));
  const QByteArray uris =
      QUrl::fromLocalFile(QString::fromStdString(a.string())).toEncoded() + "\r\n" +
      QUrl::fromLocalFile(QString::fromStdString(b.string())).toEncoded() + "\r\n";
  ASSERT_TRUE(Offer("text/uri-list", uris));
  PressCtrlV();
  EXPECT_EQ(DroppedFiles(), (TextList{PathText(a), PathText(b)}));
  ASSERT_EQ(window_->FileList().rowCount(), 2);
  EXPECT_EQ(window_->FileList().RowText(0), Text("海边.png"));
  EXPECT_EQ(window_->FileList().RowText(1, 1), PathText(b));
  EXPECT_EQ(Fetch(window_->LinkList().RowText(1)), Bytes(DistinctPng(78)));
  EXPECT_EQ(Fetch(window_->LinkList().RowText(0)), Bytes(DistinctPng(79)));
}

}  // namespace
}  // namespace velmora::testing
