#pragma once

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QWidget>
#include <optional>

#include "shell/capture_outcome.h"

class QScreen;

namespace velmora {

// One screen's frozen picture, shown full-screen over that screen, on which
// the user drags out the area to keep. Esc or the right button cancels.
// A click without a drag takes the whole screen; with CaptureKind::Screen
// any click does.
//
// The frozen picture is in the screen's device pixels and carries its
// device pixel ratio. The pointer's place comes in logical pixels, as a
// fraction where the screen has more pixels than that: it is turned back
// into the device pixel under the pointer, and the area runs from the
// pixel under the press to the one under the release, both included, cut
// from the device pixels. A ratio other than 1 so loses or scales nothing.
class GrabOverlay final : public QWidget {
  Q_OBJECT
 public:
  GrabOverlay(QScreen& screen, QPixmap frozen, CaptureKind kind);

  // The device pixels that a drag from `from` to `to` (logical places in
  // this overlay) takes: the whole screen for a click.
  QRect AreaOf(QPointF from, QPointF to) const;
  // Those pixels of the frozen screen.
  QImage Cut(const QRect& device) const;

 signals:
  void chosen(QImage picture);
  void cancelled();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPixmap frozen_;
  CaptureKind kind_;
  QPoint DevicePixelAt(QPointF logical) const;

  std::optional<QPointF> pressedAt_;
  QPointF pointer_;
};

}  // namespace velmora
