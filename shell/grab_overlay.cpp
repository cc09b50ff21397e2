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
  // Never shown to the user (no frame); names the overlay for tools that
  // look windows up by name.
  setWindowTitle(QStringLiteral("velmora-capture"));
}

QPoint GrabOverlay::DevicePixelAt(QPointF logical) const {
  const qreal ratio = frozen_.devicePixelRatio();
  // The small nudge keeps a place that is exactly a pixel's edge, divided
  // and multiplied again, in that pixel.
  return QPoint(static_cast<int>(std::floor(logical.x() * ratio + 1e-6)),
                static_cast<int>(std::floor(logical.y() * ratio + 1e-6)));
}

QRect GrabOverlay::AreaOf(QPointF from, QPointF to) const {
  const QRect whole(QPoint(0, 0), frozen_.size());
  const QPointF moved = to - from;
  if (kind_ == CaptureKind::Screen ||
      (std::abs(moved.x()) < kClickSlack && std::abs(moved.y()) < kClickSlack)) {
    return whole;
  }
  return QRect(DevicePixelAt(from), DevicePixelAt(to)).normalized().intersected(whole);
}

QImage GrabOverlay::Cut(const QRect& device) const {
  QImage cut = frozen_.toImage().copy(device);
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
  const QRect device = AreaOf(*pressedAt_, pointer_);
  const qreal ratio = frozen_.devicePixelRatio();
  const QRectF area(QPointF(device.topLeft()) / ratio, QSizeF(device.size()) / ratio);
  // Shade everything but the area, which shows as it will be uploaded.
  painter.setClipRegion(QRegion(rect()) - QRegion(area.toAlignedRect()));
  painter.fillRect(rect(), kShade);
  painter.setClipping(false);
  painter.setPen(kFrame);
  painter.drawRect(area);
}

void GrabOverlay::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    emit cancelled();
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  pressedAt_ = event->position();
  pointer_ = *pressedAt_;
  update();
}

void GrabOverlay::mouseMoveEvent(QMouseEvent* event) {
  pointer_ = event->position();
  if (pressedAt_) update();
}

void GrabOverlay::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressedAt_) return;
  const QRect area = AreaOf(*pressedAt_, event->position());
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
