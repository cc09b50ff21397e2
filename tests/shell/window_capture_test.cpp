// "截图上传" and Ctrl+Shift+A on the real window, with the screenshot portal
// scripted on a private bus (scripted_portal.h says why a mock): the
// picture goes up to the real host as screenshot-YYYYMMDD-HHMMSS.png, its
// link goes to the clipboard, the window is out of the way meanwhile, and
// a cancel, a failure, a silent portal or no way at all upload nothing and
// say so.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QUrl>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "http/http_request.h"
#include "shell/main_window.h"
#include "shell/qt_text.h"
#include "shell/report_list.h"
#include "shell/status_bar.h"
#include "tests/shell/private_bus.h"
#include "tests/shell/scripted_portal.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/host_process.h"
#include "tests/support/temp_dir.h"
#include "upload/upload_image.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Answer = ScriptedPortal::Answer;

const QRegularExpression kScreenshotName("^screenshot-\\d{8}-\\d{6}\\.png$");

// Holds uploads until opened, to keep a batch running.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void Pass() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

class WindowCapture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(bus_.address().isEmpty()) << bus_.log().toStdString(); }
  void TearDown() override {
    if (gate_) gate_->Open();
    if (window_) {
      EXPECT_TRUE(RunEventsUntil([&] { return window_->Worker().Idle(); }));
    }
  }

  // The window, uploading to the real host; with `gated`, every upload
  // waits for the gate first.
  void OpenWindow(bool gated = false) {
    host_ = std::make_unique<HostProcess>();
    WindowServices services;
    const UploadEndpoint endpoint{Text(host_->uploadHost()), Text(host_->pictureHost())};
    if (gated) gate_ = std::make_shared<Gate>();
    services.upload = [endpoint, gate = gate_](ByteView bytes, const SendProgress& progress,
                                               const StillWanted&) {
      if (gate) gate->Pass();
      return UploadWithOutcome(bytes, endpoint, nullptr, progress);
    };
    services.capture.busAddress = bus_.address();
    services.capture.settleDelay = 0ms;
    services.capture.portal.callTimeout = 400ms;
    services.capture.portal.answerTimeout = 400ms;
    window_ = std::make_unique<MainWindow>(std::move(services));
    window_->show();
    window_->FileList().setFocus();
  }

  QString WritePicture(const QByteArray& bytes) {
    const fs::path file = scratch_.path() / "portal-shot.png";
    WriteFile(file, bytes);
    return QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
  }

  // Runs a capture to its end and waits for the uploads it started.
  void CaptureAndSettle() {
    window_->OnCaptureRequested();
    ASSERT_TRUE(RunEventsUntil([&] { return window_->Capture() == nullptr; }));
    ASSERT_TRUE(RunEventsUntil([&] { return window_->Worker().Idle(); }));
  }

  ByteSet Fetch(const Text& link) {
    setenv("VELMORA_CA_FILE", host_->caFile().c_str(), 1);
    HttpExchange exchange;
    return HttpRequest(link, 0, exchange);
  }

  QString StatusText() const {
    return ToQString(window_->Bar().Pane(design::kStatusPaneIndex).text);
  }
  QString StatusTip() const { return ToQString(window_->Bar().Pane(design::kStatusPaneIndex).tip); }

  DroppedFilesScope dropped_;
  TempDir scratch_;
  PrivateBus bus_{scratch_.path()};
  std::shared_ptr<Gate> gate_;
  std::unique_ptr<HostProcess> host_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(WindowCapture, TheMenuOffersItAfterTheDesignedItem) {
  OpenWindow();
  const QList<QAction*> items = window_->ListMenu().actions();
  int clear = -1;
  int capture = -1;
  for (int k = 0; k < items.size(); ++k) {
    if (items[k]->text() == QString::fromUtf8(design::kClearItemText)) clear = k;
    if (items[k]->text() == QString::fromUtf8(design::kCaptureItemText)) capture = k;
  }
  ASSERT_EQ(clear, 0) << "清空 stays first";
  ASSERT_GT(capture, clear);
  EXPECT_TRUE(items[capture]->isVisible());
  EXPECT_EQ(items[capture]->shortcut(), QKeySequence("Ctrl+Shift+A"));
}

TEST_F(WindowCapture, AScreenshotGoesUpAndItsLinkIsCopied) {
  OpenWindow();
  const QByteArray png = DistinctPng(301);
  ScriptedPortal portal(bus_.address(), {Answer::Picture, WritePicture(png)});
  ASSERT_TRUE(portal.owned());
  QGuiApplication::clipboard()->setText("before");
  CaptureAndSettle();

  ASSERT_EQ(window_->FileList().rowCount(), 1);
  const QString name = window_->FileList().item(0, 0)->text();
  EXPECT_TRUE(kScreenshotName.match(name).hasMatch()) << name.toStdString();
  EXPECT_EQ(window_->FileList().item(0, 1)->text(), QString())
      << "a picture from memory has no path";
  const QString link = window_->LinkList().item(0, 0)->text();
  EXPECT_TRUE(link.startsWith("https://")) << link.toStdString();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
  EXPECT_EQ(Fetch(FromQString(link)), ByteSet(png.begin(), png.end()));
  EXPECT_TRUE(window_->isVisible()) << "the window is back";
  EXPECT_EQ(StatusText(), QString::fromUtf8(design::kStatusDone));
}

TEST_F(WindowCapture, CtrlShiftAStartsItAndTheWindowHidesMeanwhile) {
  OpenWindow();
  ScriptedPortal portal(bus_.address(), {Answer::Hold});
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  QApplication::sendEvent(&window_->FileList(), &press);
  ASSERT_NE(window_->Capture(), nullptr);
  ASSERT_TRUE(RunEventsUntil([&] { return portal.Called(); }));
  EXPECT_FALSE(window_->isVisible()) << "the window is not in its own screenshot";
  // A second request while one is under way is not a second capture.
  ScreenCapture* first = window_->Capture();
  window_->OnCaptureRequested();
  EXPECT_EQ(window_->Capture(), first);

  portal.Respond(1, {});
  ASSERT_TRUE(RunEventsUntil([&] { return window_->Capture() == nullptr; }));
  EXPECT_TRUE(window_->isVisible());
}

struct NothingCase {
  const char* name;
  std::optional<Answer> answer;  // none: no portal on the bus
  const char* status;
  const char* tipPart;  // empty: no tip
};

void PrintTo(const NothingCase& c, std::ostream* out) { *out << c.name; }

class WindowCaptureNothing : public WindowCapture,
                             public ::testing::WithParamInterface<NothingCase> {};

TEST_P(WindowCaptureNothing, NothingIsUploadedAndTheStatusPaneSaysWhy) {
  const NothingCase& c = GetParam();
  OpenWindow();
  std::optional<ScriptedPortal> portal;
  if (c.answer) portal.emplace(bus_.address(), ScriptedPortal::Script{*c.answer});
  CaptureAndSettle();
  EXPECT_EQ(window_->FileList().rowCount(), 0);
  EXPECT_EQ(window_->LinkList().rowCount(), 0);
  EXPECT_TRUE(window_->Records().all().empty());
  EXPECT_EQ(StatusText(), QString::fromUtf8(c.status));
  if (*c.tipPart == '\0') {
    EXPECT_EQ(StatusTip(), QString());
  } else {
    EXPECT_TRUE(StatusTip().contains(QString::fromUtf8(c.tipPart))) << StatusTip().toStdString();
  }
  EXPECT_TRUE(window_->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WindowCaptureNothing,
    ::testing::Values(NothingCase{"Cancelled", Answer::Cancel, design::kCaptureCancelled, ""},
                      NothingCase{"PortalFailed", Answer::Fail, design::kCaptureFailed,
                                  design::kCapturePortalFailed},
                      NothingCase{"PortalNeverAnswers", Answer::Never, design::kCaptureFailed,
                                  "0.4"},
                      // This program runs offscreen: no portal and no X display.
                      NothingCase{"NoWayToCapture", std::nullopt, design::kCaptureFailed,
                                  design::kCaptureNoMethod}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowCapture, ACaptureDuringABatchWaitsItsTurnAndLosesNothing) {
  OpenWindow(/*gated=*/true);
  const QByteArray dropped = DistinctPng(302);
  const fs::path file = scratch_.path() / "dropped.png";
  WriteFile(file, dropped);
  window_->OnPathsDropped({PathText(file)});
  ASSERT_FALSE(window_->Worker().Idle());

  const QByteArray shot = DistinctPng(303);
  ScriptedPortal portal(bus_.address(), {Answer::Picture, WritePicture(shot)});
  window_->OnCaptureRequested();
  ASSERT_TRUE(RunEventsUntil([&] { return window_->Capture() == nullptr; }));
  EXPECT_EQ(window_->FileList().rowCount(), 0) << "the dropped file is still going up";
  gate_->Open();
  ASSERT_TRUE(RunEventsUntil([&] { return window_->Worker().Idle(); }));

  ASSERT_EQ(window_->FileList().rowCount(), 2);
  EXPECT_EQ(window_->FileList().item(0, 0)->text(), "dropped.png");
  EXPECT_TRUE(kScreenshotName.match(window_->FileList().item(1, 0)->text()).hasMatch());
  // The link list has the newest on top: the screenshot's.
  const QString shotLink = window_->LinkList().item(0, 0)->text();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), shotLink);
  EXPECT_EQ(Fetch(FromQString(shotLink)), ByteSet(shot.begin(), shot.end()));
  EXPECT_EQ(Fetch(FromQString(window_->LinkList().item(1, 0)->text())),
            ByteSet(dropped.begin(), dropped.end()));
}

}  // namespace
}  // namespace velmora::testing
