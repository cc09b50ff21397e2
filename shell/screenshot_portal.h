#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <chrono>

#include "shell/capture_outcome.h"

namespace velmora {

// One screenshot through the desktop's portal (org.freedesktop.portal.
// Screenshot on the session bus), the way that works on Wayland and in a
// sandbox: the portal shows its own dialog (interactive), the user picks,
// and the answer comes later as the Response signal of a request object.
//
// Start() first reads the interface's version, which also starts the portal
// when the bus can; a bus with no screenshot portal ends in unavailable(),
// so the caller can take the screenshot another way. Otherwise finished()
// comes exactly once: the picture, the user's cancel (response 1), the
// portal's failure (response 2), or silence past the time-outs.
class ScreenshotPortal final : public QObject {
  Q_OBJECT
 public:
  struct Settings {
    // How long the portal may take to answer a call (the version, the
    // Screenshot call itself, which returns before the dialog).
    std::chrono::milliseconds callTimeout{std::chrono::seconds(25)};
    // How long the user and the portal may take to answer the request.
    std::chrono::milliseconds answerTimeout{std::chrono::minutes(5)};
  };

  ScreenshotPortal(QDBusConnection bus, CaptureKind kind, Settings settings,
                   QObject* parent = nullptr);

  void Start();

  // The request object that the answer is expected on, "/org/freedesktop/
  // portal/desktop/request/SENDER/TOKEN"; set by Start().
  const QString& RequestPath() const { return requestPath_; }
  // The path the answer is listened for on now: RequestPath(), or the
  // handle the portal returned when that differs.
  const QString& ListenedPath() const { return listenedPath_; }

 signals:
  void finished(velmora::CaptureOutcome outcome);
  // No screenshot portal on this bus.
  void unavailable();

 private slots:
  void OnResponse(uint response, const QVariantMap& results);

 private:
  void OnVersion(uint version);
  void CallScreenshot(uint targets);
  void Listen(const QString& path);
  void Finish(CaptureOutcome outcome);
  void OnSilent();

  QDBusConnection bus_;
  CaptureKind kind_;
  Settings settings_;
  QString token_;
  QString requestPath_;
  QString listenedPath_;
  QTimer answerTimer_;
  bool done_ = false;
};

// Reads the picture the portal named and gives it as PNG bytes: kept as
// they are when they are a PNG already, re-encoded when they are another
// picture.
CaptureOutcome PictureAtUri(const QString& uri);

}  // namespace velmora
