// Velmora's own grab on a real X server (the shell_tests_x_capture* CTest
// entries start a private Xvfb: at a device pixel ratio of 1, at 2, and
// with two monitors side by side). A window of this process shows a known
// picture, device pixel for device pixel; the area over it is dragged out
// on the frozen screen's overlay with mouse events, and what comes out (and
// what the real host gives back for the window's upload) must be that
// picture, pixel for pixel.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <fstream>
#include <memory>
#include <sstream>

#include "http/http_request.h"
#include "shell/grab_overlay.h"
#include "shell/main_window.h"
#include "shell/qt_text.h"
#include "shell/report_list.h"
#include "shell/screen_capture.h"
#include "tests/shell/private_bus.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/host_process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "text/unique_fd.h"
#include "upload/upload_image.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// Every pixel differs from its neighbours, so an area one pixel off, or
// scaled, cannot pass for it.
QImage Pattern(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) {
      image.setPixel(x, y, qRgb((x * 29 + y * 3) % 256, (y * 31 + x * 5) % 256, (x * y + 7) % 256));
    }
  }
  return image;
}

// Shows a picture at a device pixel ratio of its screen's, so that each of
// its pixels is one pixel of the screen.
class PatternWindow final : public QWidget {
 public:
  PatternWindow(QScreen& screen, QPoint logicalPlace, QSize deviceSize)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::BypassWindowManagerHint),
        picture_(Pattern(deviceSize)) {
    const qreal ratio = screen.devicePixelRatio();
    setScreen(&screen);
    setGeometry(
        QRect(screen.geometry().topLeft() + logicalPlace,
              QSize(qRound(deviceSize.width() / ratio), qRound(deviceSize.height() / ratio))));
    pixmap_ = QPixmap::fromImage(picture_);
    pixmap_.setDevicePixelRatio(ratio);
  }
  const QImage& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawPixmap(0, 0, pixmap_);
  }

 private:
  QImage picture_;
  QPixmap pixmap_;
};

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

QImage Decoded(const QByteArray& png) {
  QImage image;
  image.loadFromData(png, "PNG");
  return image.convertToFormat(QImage::Format_RGB32);
}

class XCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") {
      FAIL() << "runs on an X display only (the shell_tests_x_capture* entries start one)";
    }
    ASSERT_FALSE(bus_.address().isEmpty()) << bus_.log().toStdString();
    const QString expected = qEnvironmentVariable("VELMORA_TEST_SCREENS");
    if (!expected.isEmpty()) {
      ASSERT_EQ(QGuiApplication::screens().size(), expected.toInt())
          << "the monitors were not set up";
    }
    // The last screen: with two monitors, the one that does not start at 0.
    screen_ = QGuiApplication::screens().constLast();
    const qreal ratio = screen_->devicePixelRatio();
    const int wanted = qEnvironmentVariableIntValue("VELMORA_TEST_RATIO");
    if (wanted > 0) ASSERT_EQ(ratio, wanted) << "the scale factor was not applied";
    pattern_ = std::make_unique<PatternWindow>(*screen_, QPoint(16, 12),
                                               QSize(qRound(60 * ratio), qRound(40 * ratio)));
    pattern_->show();
    // Shown means on the X server's screen: polled by reading it back.
    ASSERT_TRUE(RunEventsUntil([&] { return OnScreen(); })) << "the pattern never showed";
  }

  bool OnScreen() const {
    if (!pattern_->windowHandle() || !pattern_->windowHandle()->isExposed()) return false;
    const QRect area = PatternArea();
    const QPixmap shot =
        screen_->grabWindow(0, area.x() - screen_->geometry().x(),
                            area.y() - screen_->geometry().y(), area.width(), area.height());
    return shot.toImage().convertToFormat(QImage::Format_RGB32) == pattern_->picture();
  }

  // The pattern's place in global logical coordinates.
  QRect PatternArea() const { return pattern_->geometry(); }

  CaptureSettings Settings() const {
    CaptureSettings settings;
    settings.kind = CaptureKind::Area;
    // A bus without a portal: the own grab is what is tested here.
    settings.busAddress = bus_.address();
    settings.settleDelay = 0ms;
    return settings;
  }

  // The overlay of the pattern's screen, once the grab shows it.
  static GrabOverlay* OverlayOf(const std::function<OwnGrab*()>& grab, QScreen* screen) {
    GrabOverlay* found = nullptr;
    RunEventsUntil([&] {
      OwnGrab* own = grab();
      if (own == nullptr) return false;
      for (const auto& overlay : own->Overlays()) {
        if (overlay->screen() == screen && overlay->isVisible()) found = overlay.get();
      }
      return found != nullptr;
    });
    return found;
  }

  // Drags from the pattern's first pixel to its last, as a user would: at
  // a ratio of 2 the pointer's logical place is then a half-pixel one.
  void DragOverPattern(GrabOverlay& overlay) {
    const qreal ratio = screen_->devicePixelRatio();
    const QPointF first(overlay.mapFromGlobal(PatternArea().topLeft()));
    const QSize size = pattern_->picture().size();
    const QPointF last = first + QPointF(size.width() - 1, size.height() - 1) / ratio;
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button,
                          Qt::MouseButtons held) {
      QMouseEvent event(type, at, overlay.mapToGlobal(at), button, held, Qt::NoModifier);
      QApplication::sendEvent(&overlay, &event);
    };
    const QRect device = overlay.AreaOf(first, last);
    EXPECT_EQ(device.size(), size)
        << device.x() << "," << device.y() << " " << device.width() << "x" << device.height()
        << " from " << first.x() << "," << first.y() << " to " << last.x() << "," << last.y();
    send(QEvent::MouseButtonPress, first, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, last, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton);
  }

  DroppedFilesScope dropped_;
  TempDir scratch_;
  PrivateBus bus_{scratch_.path()};
  QScreen* screen_ = nullptr;
  std::unique_ptr<PatternWindow> pattern_;
};

TEST_F(XCapture, TheDraggedAreaIsThePictureUnderItPixelForPixel) {
  ScreenCapture capture(Settings());
  std::optional<CaptureOutcome> outcome;
  QObject::connect(&capture, &ScreenCapture::finished,
                   [&](const CaptureOutcome& ended) { outcome = ended; });
  capture.Start();
  GrabOverlay* overlay = OverlayOf([&] { return capture.Grab(); }, screen_);
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(capture.Grab()->Overlays().size(), QGuiApplication::screens().size())
      << "one overlay per screen";
  EXPECT_EQ(overlay->geometry(), screen_->geometry());
  DragOverPattern(*overlay);
  ASSERT_TRUE(RunEventsUntil([&] { return outcome.has_value(); }));
  ASSERT_EQ(outcome->status, CaptureOutcome::Status::Taken);
  const QImage taken = Decoded(outcome->png);
  EXPECT_EQ(taken.size(), pattern_->picture().size());
  EXPECT_EQ(taken, pattern_->picture());
  for (const auto& shown : capture.Grab()->Overlays()) EXPECT_FALSE(shown->isVisible());
}

TEST_F(XCapture, AClickTakesTheWholeScreenAtItsDevicePixels) {
  ScreenCapture capture(Settings());
  std::optional<CaptureOutcome> outcome;
  QObject::connect(&capture, &ScreenCapture::finished,
                   [&](const CaptureOutcome& ended) { outcome = ended; });
  capture.Start();
  GrabOverlay* overlay = OverlayOf([&] { return capture.Grab(); }, screen_);
  ASSERT_NE(overlay, nullptr);
  const QPoint at(5, 5);
  SendMouse(*overlay, QEvent::MouseButtonPress, Qt::LeftButton, at);
  SendMouse(*overlay, QEvent::MouseButtonRelease, Qt::LeftButton, at);
  ASSERT_TRUE(RunEventsUntil([&] { return outcome.has_value(); }));
  ASSERT_EQ(outcome->status, CaptureOutcome::Status::Taken);
  const QImage whole = Decoded(outcome->png);
  EXPECT_EQ(whole.size(), screen_->geometry().size() * screen_->devicePixelRatio());
  const QRect area = PatternArea().translated(-screen_->geometry().topLeft());
  const qreal ratio = screen_->devicePixelRatio();
  EXPECT_EQ(whole.copy(QRect(area.topLeft() * ratio, pattern_->picture().size())),
            pattern_->picture());
}

TEST_F(XCapture, EscCancelsAndNothingIsTaken) {
  ScreenCapture capture(Settings());
  std::optional<CaptureOutcome> outcome;
  QObject::connect(&capture, &ScreenCapture::finished,
                   [&](const CaptureOutcome& ended) { outcome = ended; });
  capture.Start();
  GrabOverlay* overlay = OverlayOf([&] { return capture.Grab(); }, screen_);
  ASSERT_NE(overlay, nullptr);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(overlay, &esc);
  ASSERT_TRUE(RunEventsUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->status, CaptureOutcome::Status::Cancelled);
  EXPECT_TRUE(outcome->png.isEmpty());
}

// The whole road on the window: hidden, grabbed, dragged, uploaded to the
// real host, link copied; the host gives back the same pixels.
TEST_F(XCapture, TheWindowUploadsTheAreaAndTheHostGivesBackItsPixels) {
  HostProcess host;
  WindowServices services;
  const UploadEndpoint endpoint{Text(host.uploadHost()), Text(host.pictureHost())};
  services.upload = [endpoint](ByteView bytes, const SendProgress& progress, const StillWanted&) {
    return UploadWithOutcome(bytes, endpoint, nullptr, progress);
  };
  services.capture = Settings();
  MainWindow window(std::move(services));
  // Away from the pattern, on the first screen.
  window.move(QGuiApplication::screens().constFirst()->geometry().topLeft() + QPoint(300, 250));
  window.show();
  ASSERT_TRUE(RunEventsUntil([&] { return window.windowHandle()->isExposed(); }));

  window.OnCaptureRequested(CaptureKind::Area);
  EXPECT_FALSE(window.isVisible());
  GrabOverlay* overlay = OverlayOf(
      [&]() -> OwnGrab* { return window.Capture() ? window.Capture()->Grab() : nullptr; }, screen_);
  ASSERT_NE(overlay, nullptr);
  DragOverPattern(*overlay);
  ASSERT_TRUE(RunEventsUntil([&] { return window.Capture() == nullptr; }));
  EXPECT_TRUE(window.isVisible());
  ASSERT_TRUE(
      RunEventsUntil([&] { return window.Worker().Idle() && window.LinkList().rowCount() == 1; }));

  const QString link = window.LinkList().item(0, 0)->text();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
  setenv("VELMORA_CA_FILE", host.caFile().c_str(), 1);
  HttpExchange exchange;
  const ByteSet fetched = HttpRequest(FromQString(link), 0, exchange);
  const QByteArray png(reinterpret_cast<const char*>(fetched.data()),
                       static_cast<qsizetype>(fetched.size()));
  EXPECT_EQ(Decoded(png), pattern_->picture());
}

// velmora-upload --capture=area on the X display without a portal: the
// window's program shows the overlay, xdotool drags over the pattern as
// the user's pointer would, and the link printed gives back its pixels.
TEST_F(XCapture, TheCommandLineUploadsTheAreaDraggedWithThePointer) {
  HostProcess host;
  // The pattern's place on the X screen, in the server's own pixels.
  QProcess where;
  where.start("xdotool", {"getwindowgeometry", "--shell", QString::number(pattern_->winId())});
  ASSERT_TRUE(RunEventsUntil([&] { return where.state() == QProcess::NotRunning; }));
  int x = -1;
  int y = -1;
  QString xScreen = "0";
  for (const QByteArray& line : where.readAllStandardOutput().split('\n')) {
    if (line.startsWith("X=")) x = line.mid(2).toInt();
    if (line.startsWith("Y=")) y = line.mid(2).toInt();
    if (line.startsWith("SCREEN=")) xScreen = QString::fromUtf8(line.mid(7));
  }
  ASSERT_GE(x, 0);
  ASSERT_GE(y, 0);
  const QSize size = pattern_->picture().size();

  const std::filesystem::path out = scratch_.path() / "out.txt";
  const std::filesystem::path err = scratch_.path() / "err.txt";
  UniqueFd errFd(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  const pid_t child = SpawnProgram(VELMORA_UPLOAD_BINARY, {"--capture=area"},
                                   {{"VELMORA_WINDOW_PROGRAM", VELMORA_WINDOW_BINARY},
                                    {"DBUS_SESSION_BUS_ADDRESS", bus_.address().toStdString()},
                                    {"VELMORA_UPLOAD_HOST", host.uploadHost()},
                                    {"VELMORA_PICTURE_HOST", host.pictureHost()},
                                    {"VELMORA_CA_FILE", host.caFile().string()},
                                    {"VELMORA_NO_HISTORY", "1"}},
                                   out, errFd.get());
  ASSERT_GT(child, 0);
  // The overlay is up once xdotool finds it mapped.
  ASSERT_TRUE(RunEventsUntil([&] {
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--name", "^velmora-capture$"});
    search.waitForFinished();
    return search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
  }));
  const QStringList drag{"mousemove",
                         "--screen",
                         xScreen,
                         QString::number(x),
                         QString::number(y),
                         "mousedown",
                         "1",
                         "mousemove",
                         "--screen",
                         xScreen,
                         QString::number(x + size.width() - 1),
                         QString::number(y + size.height() - 1),
                         "mouseup",
                         "1"};
  ASSERT_EQ(QProcess::execute("xdotool", drag), 0);
  const int exitCode = WaitForExit(child);
  const std::string printed = ReadText(out);
  ASSERT_EQ(exitCode, 0) << ReadText(err);
  ASSERT_TRUE(printed.starts_with("https://")) << printed;
  setenv("VELMORA_CA_FILE", host.caFile().c_str(), 1);
  HttpExchange exchange;
  const ByteSet fetched = HttpRequest(Text(printed.substr(0, printed.find('\n'))), 0, exchange);
  const QByteArray png(reinterpret_cast<const char*>(fetched.data()),
                       static_cast<qsizetype>(fetched.size()));
  EXPECT_EQ(Decoded(png), pattern_->picture());
}

}  // namespace
}  // namespace velmora::testing
