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
// device pixel ratio; the pointer moves in logical pixels. The chosen area
// is cut from the device pixels, so a ratio other than 1 keeps every pixel.
class GrabOverlay final : public QWidget {
  Q_OBJECT
 public:
  GrabOverlay(QScreen& screen, QPixmap frozen, CaptureKind kind);

  // The logical rectangle, in this overlay's coordinates, that the picture
  // would be cut from for a drag from `from` to `to`.
  QRect AreaOf(QPoint from, QPoint to) const;
  // The device pixels under a logical rectangle of this overlay.
  QImage Cut(const QRect& logical) const;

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
  std::optional<QPoint> pressedAt_;
  QPoint pointer_;
};

}  // namespace velmora
