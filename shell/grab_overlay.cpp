#include "shell/grab_overlay.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <cmath>

namespace velmora {

namespace {

// A press and release closer than this is a click, not a drag.
constexpr int kClickSlack = 3;
const QColor kShade(0, 0, 0, 110);
const QColor kFrame(0, 160, 255);

}  // namespace

GrabOverlay::GrabOverlay(QScreen& screen, QPixmap frozen, CaptureKind kind)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::BypassWindowManagerHint),
      frozen_(std::move(frozen)),
      kind_(kind) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setScreen(&screen);
  setGeometry(screen.geometry());
  setCursor(Qt::CrossCursor);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
}

QRect GrabOverlay::AreaOf(QPoint from, QPoint to) const {
  const QRect whole = rect();
  if (kind_ == CaptureKind::Screen || (std::abs(to.x() - from.x()) < kClickSlack &&
                                       std::abs(to.y() - from.y()) < kClickSlack)) {
    return whole;
  }
  // Both corners' pixels belong to the area.
  return QRect(from, to).normalized().intersected(whole);
}

QImage GrabOverlay::Cut(const QRect& logical) const {
  const qreal ratio = frozen_.devicePixelRatio();
  // Rounded outwards, then held to the picture: a fractional ratio must not
  // drop the last row or column of the area.
  const QRect device(QPoint(static_cast<int>(std::floor(logical.left() * ratio)),
                            static_cast<int>(std::floor(logical.top() * ratio))),
                     QPoint(static_cast<int>(std::ceil((logical.right() + 1) * ratio)) - 1,
                            static_cast<int>(std::ceil((logical.bottom() + 1) * ratio)) - 1));
  const QImage whole = frozen_.toImage();
  QImage cut = whole.copy(device.intersected(whole.rect()));
  cut.setDevicePixelRatio(1);
  return cut;
}

void GrabOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, frozen_);
  if (!pressedAt_) {
    painter.fillRect(rect(), kShade);
    return;
  }
  const QRect area = AreaOf(*pressedAt_, pointer_);
  // Shade everything but the area, which shows as it will be uploaded.
  QRegion outside(rect());
  outside -= QRegion(area);
  for (const QRect& part : outside) painter.fillRect(part, kShade);
  painter.setPen(kFrame);
  painter.drawRect(area.adjusted(0, 0, -1, -1));
}

void GrabOverlay::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    emit cancelled();
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  pressedAt_ = event->position().toPoint();
  pointer_ = *pressedAt_;
  update();
}

void GrabOverlay::mouseMoveEvent(QMouseEvent* event) {
  pointer_ = event->position().toPoint();
  if (pressedAt_) update();
}

void GrabOverlay::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressedAt_) return;
  const QRect area = AreaOf(*pressedAt_, event->position().toPoint());
  pressedAt_.reset();
  emit chosen(Cut(area));
}

void GrabOverlay::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    emit cancelled();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace velmora
