#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>

#include "shell/capture_outcome.h"
#include "shell/own_grab.h"
#include "shell/screenshot_portal.h"

namespace velmora {

struct CaptureSettings {
  CaptureKind kind = CaptureKind::Any;
  // The bus the portal is asked on (a D-Bus address); empty for the
  // session bus.
  QString busAddress;
  ScreenshotPortal::Settings portal;
  // Before Velmora's own grab reads the screens: time for a window just
  // hidden to leave them (a compositor fades it out).
  std::chrono::milliseconds settleDelay{std::chrono::milliseconds(250)};

  // The defaults, with the portal's answer time-out from
  // VELMORA_CAPTURE_TIMEOUT (seconds) when that is a number above 0.
  static CaptureSettings FromEnvironment(CaptureKind kind);
};

// One screenshot, taken the way this desktop allows: through the screenshot
// portal wherever the session bus has one (Wayland, sandboxes, and X11
// desktops that run it), otherwise on X11 by Velmora's own grab, otherwise
// not at all (CaptureProblem::NoMethod). finished() comes once.
class ScreenCapture final : public QObject {
  Q_OBJECT
 public:
  explicit ScreenCapture(CaptureSettings settings, QObject* parent = nullptr);
  ~ScreenCapture() override;

  void Start();

  // While the own grab waits for the user: its overlays. Null otherwise.
  OwnGrab* Grab() const { return grab_; }
  // While the portal is asked: the request. Null otherwise.
  ScreenshotPortal* Portal() const { return portal_; }

 signals:
  void finished(velmora::CaptureOutcome outcome);

 private:
  void WithoutPortal();
  void Finish(CaptureOutcome outcome);

  CaptureSettings settings_;
  QString connectionName_;  // the own connection to busAddress, if any
  QPointer<ScreenshotPortal> portal_;
  QPointer<OwnGrab> grab_;
  bool done_ = false;
};

}  // namespace velmora
