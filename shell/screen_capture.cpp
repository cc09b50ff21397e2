#include "shell/screen_capture.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QTimer>
#include <QUuid>

#include "shell/own_grab.h"

namespace velmora {

CaptureSettings CaptureSettings::FromEnvironment(CaptureKind kind) {
  CaptureSettings settings;
  settings.kind = kind;
  bool number = false;
  const double seconds = qEnvironmentVariable("VELMORA_CAPTURE_TIMEOUT").toDouble(&number);
  if (number && seconds > 0) {
    settings.portal.answerTimeout =
        std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
  }
  return settings;
}

ScreenCapture::ScreenCapture(CaptureSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {}

ScreenCapture::~ScreenCapture() {
  delete portal_;
  delete grab_;
  if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
}

void ScreenCapture::Start() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!settings_.busAddress.isEmpty()) {
    connectionName_ = "velmora-capture-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bus = QDBusConnection::connectToBus(settings_.busAddress, connectionName_);
  }
  portal_ = new ScreenshotPortal(bus, settings_.kind, settings_.portal, this);
  connect(portal_, &ScreenshotPortal::finished, this, &ScreenCapture::Finish);
  connect(portal_, &ScreenshotPortal::unavailable, this, &ScreenCapture::WithoutPortal);
  portal_->Start();
}

void ScreenCapture::WithoutPortal() {
  if (portal_) portal_->deleteLater();
  // Only X11 lets a program read the screen by itself.
  if (QGuiApplication::platformName() != "xcb") {
    Finish(CaptureOutcome::Failed(CaptureProblem::NoMethod));
    return;
  }
  QTimer::singleShot(settings_.settleDelay, this, [this] {
    grab_ = new OwnGrab(settings_.kind, this);
    connect(grab_, &OwnGrab::finished, this, &ScreenCapture::Finish);
    grab_->Start();
  });
}

void ScreenCapture::Finish(CaptureOutcome outcome) {
  if (done_) return;
  done_ = true;
  emit finished(std::move(outcome));
}

}  // namespace velmora
