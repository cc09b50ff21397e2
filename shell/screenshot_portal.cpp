#include "shell/screenshot_portal.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QImage>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cstdint>

#include "shell/picture_png.h"

namespace velmora {

namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Screenshot";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kRequestPrefix = "/org/freedesktop/portal/desktop/request/";

// The portal's AvailableTargets bits, which are also the target values.
constexpr uint kTargetScreen = 1;
constexpr uint kTargetWindow = 2;
constexpr uint kTargetArea = 4;

uint TargetOf(CaptureKind kind) {
  switch (kind) {
    case CaptureKind::Screen:
      return kTargetScreen;
    case CaptureKind::Window:
      return kTargetWindow;
    case CaptureKind::Area:
      return kTargetArea;
    case CaptureKind::Any:
      break;
  }
  return 0;
}

bool IsTimeOut(QDBusError::ErrorType type) {
  return type == QDBusError::NoReply || type == QDBusError::Timeout || type == QDBusError::TimedOut;
}

QString Seconds(std::chrono::milliseconds span) {
  return QString::number(std::chrono::duration<double>(span).count());
}

int Milliseconds(std::chrono::milliseconds span) {
  return static_cast<int>(std::min<std::chrono::milliseconds::rep>(span.count(), INT32_MAX));
}

}  // namespace

ScreenshotPortal::ScreenshotPortal(QDBusConnection bus, CaptureKind kind, Settings settings,
                                   QObject* parent)
    : QObject(parent), bus_(std::move(bus)), kind_(kind), settings_(settings) {
  answerTimer_.setSingleShot(true);
  connect(&answerTimer_, &QTimer::timeout, this, &ScreenshotPortal::OnSilent);
}

void ScreenshotPortal::Start() {
  if (!bus_.isConnected()) {
    emit unavailable();
    return;
  }
  // The request's path is known before the call: the caller's unique name
  // without its ':' and with '.' as '_', then a token of our own. Listening
  // there before calling means an answer that comes at once is not lost.
  QString sender = bus_.baseService();
  sender.remove(0, 1).replace('.', '_');
  token_ = "velmora_" + QUuid::createUuid().toString(QUuid::Id128);
  requestPath_ = kRequestPrefix + sender + "/" + token_;

  QDBusMessage getAll =
      QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "GetAll");
  getAll << QString::fromUtf8(kInterface);
  auto* watcher = new QDBusPendingCallWatcher(
      bus_.asyncCall(getAll, Milliseconds(settings_.callTimeout)), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusMessage reply = call->reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
      const QDBusError error(reply);
      // A portal that cannot even be started (a bus that fails to spawn
      // it, a portal without a screenshot backend) is no portal either:
      // X11 then still has the own grab. Only silence is the portal's.
      if (IsTimeOut(error.type())) {
        Finish(
            CaptureOutcome::Failed(CaptureProblem::PortalSilent, Seconds(settings_.callTimeout)));
      } else {
        emit unavailable();
      }
      return;
    }
    const QVariantMap properties = reply.arguments().isEmpty()
                                       ? QVariantMap()
                                       : qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    const uint version = properties.value("version").toUInt();
    if (version == 0) {
      emit unavailable();
      return;
    }
    CallScreenshot(version >= 3 ? properties.value("AvailableTargets").toUInt() : 0);
  });
}

void ScreenshotPortal::CallScreenshot(uint targets) {
  Listen(requestPath_);
  QVariantMap options{{"handle_token", token_}, {"modal", true}, {"interactive", true}};
  // A target the portal does not offer would be refused: then the user
  // picks in the portal's dialog instead.
  if (const uint target = TargetOf(kind_); target != 0 && (targets & target) != 0) {
    options.insert("target", target);
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Screenshot");
  call << QString() << options;
  auto* watcher =
      new QDBusPendingCallWatcher(bus_.asyncCall(call, Milliseconds(settings_.callTimeout)), this);
  answerTimer_.start(settings_.answerTimeout);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *call;
    if (reply.isError()) {
      const QDBusError error = reply.error();
      Finish(
          IsTimeOut(error.type())
              ? CaptureOutcome::Failed(CaptureProblem::PortalSilent, Seconds(settings_.callTimeout))
              : CaptureOutcome::Failed(CaptureProblem::PortalRefused, error.message()));
      return;
    }
    // Portals older than the handle token choose their own path: the
    // answer is then expected there.
    const QString handle = reply.value().path();
    if (handle != listenedPath_) Listen(handle);
  });
}

void ScreenshotPortal::Listen(const QString& path) {
  if (!listenedPath_.isEmpty()) {
    bus_.disconnect(kService, listenedPath_, kRequestInterface, "Response", this,
                    SLOT(OnResponse(uint, QVariantMap)));
  }
  listenedPath_ = path;
  bus_.connect(kService, path, kRequestInterface, "Response", this,
               SLOT(OnResponse(uint, QVariantMap)));
}

void ScreenshotPortal::OnResponse(uint response, const QVariantMap& results) {
  switch (response) {
    case 0:
      Finish(PictureAtUri(results.value("uri").toString()));
      return;
    case 1:
      Finish(CaptureOutcome::Cancelled());
      return;
    default:
      Finish(CaptureOutcome::Failed(CaptureProblem::PortalFailed));
      return;
  }
}

void ScreenshotPortal::OnSilent() {
  // The dialog may still be up somewhere: it is closed, so that a late
  // pick does not take a screenshot nobody waits for.
  if (!listenedPath_.isEmpty()) {
    bus_.send(QDBusMessage::createMethodCall(kService, listenedPath_, kRequestInterface, "Close"));
  }
  Finish(CaptureOutcome::Failed(CaptureProblem::PortalSilent, Seconds(settings_.answerTimeout)));
}

void ScreenshotPortal::Finish(CaptureOutcome outcome) {
  if (done_) return;
  done_ = true;
  answerTimer_.stop();
  if (!listenedPath_.isEmpty()) {
    bus_.disconnect(kService, listenedPath_, kRequestInterface, "Response", this,
                    SLOT(OnResponse(uint, QVariantMap)));
  }
  emit finished(std::move(outcome));
}

CaptureOutcome PictureAtUri(const QString& uri) {
  const QUrl url(uri);
  if (uri.isEmpty() || !url.isLocalFile()) {
    return CaptureOutcome::Failed(CaptureProblem::PortalNoPicture,
                                  uri.isEmpty() ? QStringLiteral("no uri") : uri);
  }
  QFile file(url.toLocalFile());
  if (!file.open(QIODevice::ReadOnly)) {
    return CaptureOutcome::Failed(CaptureProblem::PortalNoPicture,
                                  file.fileName() + ": " + file.errorString());
  }
  QByteArray png = AsPng(file.readAll());
  if (png.isEmpty()) {
    return CaptureOutcome::Failed(CaptureProblem::PortalNoPicture,
                                  file.fileName() + ": not a picture");
  }
  return CaptureOutcome::Taken(std::move(png));
}

}  // namespace velmora
