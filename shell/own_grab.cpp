#include "shell/own_grab.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include "shell/grab_overlay.h"
#include "shell/picture_png.h"

namespace velmora {

OwnGrab::OwnGrab(CaptureKind kind, QObject* parent) : QObject(parent), kind_(kind) {}

OwnGrab::~OwnGrab() = default;

void OwnGrab::Start() {
  // All screens first, before any overlay is shown: the overlays must not
  // be in each other's pictures.
  std::vector<std::pair<QScreen*, QPixmap>> frozen;
  for (QScreen* screen : QGuiApplication::screens()) {
    QPixmap picture = screen->grabWindow(0);
    if (picture.isNull()) {
      Finish(CaptureOutcome::Failed(CaptureProblem::GrabFailed, screen->name()));
      return;
    }
    // The picture holds the screen's device pixels.
    picture.setDevicePixelRatio(static_cast<qreal>(picture.width()) / screen->geometry().width());
    frozen.emplace_back(screen, std::move(picture));
  }
  if (frozen.empty()) {
    Finish(CaptureOutcome::Failed(CaptureProblem::GrabFailed));
    return;
  }
  QScreen* underPointer = QGuiApplication::screenAt(QCursor::pos());
  for (auto& [screen, picture] : frozen) {
    auto overlay = std::make_unique<GrabOverlay>(*screen, std::move(picture), kind_);
    connect(overlay.get(), &GrabOverlay::chosen, this, [this](const QImage& picture) {
      QByteArray png = EncodePng(picture);
      Finish(png.isEmpty() ? CaptureOutcome::Failed(CaptureProblem::GrabFailed)
                           : CaptureOutcome::Taken(std::move(png)));
    });
    connect(overlay.get(), &GrabOverlay::cancelled, this,
            [this] { Finish(CaptureOutcome::Cancelled()); });
    overlay->show();
    overlays_.push_back(std::move(overlay));
  }
  // The overlays bypass the window manager, which therefore gives them no
  // focus: Esc reaches the one under the pointer through a keyboard grab.
  GrabOverlay* keys = overlays_.front().get();
  for (const auto& overlay : overlays_) {
    if (overlay->screen() == underPointer) keys = overlay.get();
  }
  keys->raise();
  keys->activateWindow();
  keys->setFocus();
  keys->grabKeyboard();
}

void OwnGrab::Finish(CaptureOutcome outcome) {
  if (done_) return;
  done_ = true;
  for (const auto& overlay : overlays_) {
    overlay->releaseKeyboard();
    overlay->hide();
  }
  // The overlays are deleted with this object, not inside their own
  // signal.
  emit finished(std::move(outcome));
}

}  // namespace velmora
