#include "shell/status_bar.h"

#include <QCursor>
#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <qdrawutil.h>

#include "shell/qt_text.h"
#include "shell/window_design.h"

namespace velmora {

namespace {

PaneBorder BorderOf(std::optional<int> border) {
  if (border == 1) return PaneBorder::None;
  if (border == 2) return PaneBorder::Raised;
  return PaneBorder::Sunken;
}

}  // namespace

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QString::fromUtf8(design::kStatusBarName));
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  if (parent) parent->installEventFilter(this);
  DockToParentBottom();
  Layout();
}

int StatusBar::AddPane(const Text& text, std::optional<int> width, const Text& tip,
                       std::optional<int> icon, std::optional<int> border) {
  StatusPane pane;
  pane.width = width.value_or(50) < -1 ? -1 : width.value_or(50);
  pane.border = BorderOf(border);
  pane.icon = icon.value_or(-1) < -1 ? -1 : icon.value_or(-1);
  pane.text = text;
  pane.tip = tip;
  panes_.push_back(std::move(pane));
  Layout();
  return PaneCount() - 1;
}

void StatusBar::RemovePane(int index) {
  if (index < 0 || index >= PaneCount()) return;
  panes_.erase(panes_.begin() + index);
  Layout();
}

void StatusBar::SetPaneTip(int index, const Text& tip) {
  if (index < 0 || index >= PaneCount()) return;
  panes_[static_cast<size_t>(index)].tip = tip;
  if (!QToolTip::isVisible() || !underMouse()) return;
  const QPoint pointer = mapFromGlobal(QCursor::pos());
  if (!PaneRect(index).contains(pointer)) return;
  if (tip.empty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(QCursor::pos(), ToQString(tip), this, PaneRect(index));
  }
}

void StatusBar::Layout() {
  edges_.assign(panes_.size(), 0);
  int sum = 0;
  for (size_t k = 0; k < panes_.size(); ++k) {
    if (panes_[k].width == -1) {
      edges_[k] = -1;
      break;  // the panes after a stretching one keep the edge 0
    }
    sum += panes_[k].width;
    edges_[k] = sum;
  }
  update();
}

QRect StatusBar::PaneRect(int index) const {
  if (index < 0 || index >= PaneCount()) return {};
  const int left = index == 0 ? 0 : edges_[static_cast<size_t>(index - 1)];
  const int edge = edges_[static_cast<size_t>(index)];
  const int right = edge == -1 ? width() : edge;
  // A pane that follows a stretching pane, or whose edge lies left of its
  // neighbour's, gets no room.
  if (left < 0 || right <= left) return {};
  return QRect(left, 0, right - left, height());
}

void StatusBar::DockToParentBottom() {
  if (!parentWidget()) return;
  const QRect area = parentWidget()->rect();
  setGeometry(0, area.height() - design::kStatusBarHeight, area.width(),
              design::kStatusBarHeight);
}

bool StatusBar::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    for (int k = 0; k < PaneCount(); ++k) {
      if (PaneRect(k).contains(help->pos()) && !panes_[static_cast<size_t>(k)].tip.empty()) {
        QToolTip::showText(help->globalPos(), ToQString(panes_[static_cast<size_t>(k)].tip), this,
                           PaneRect(k));
        return true;
      }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  if (event->type() == QEvent::ParentChange) DockToParentBottom();
  return QWidget::event(event);
}

bool StatusBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) DockToParentBottom();
  return QWidget::eventFilter(watched, event);
}

void StatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (SimpleMode()) return;
  for (int k = 0; k < PaneCount(); ++k) {
    const QRect area = PaneRect(k);
    if (area.isEmpty()) continue;
    const StatusPane& pane = panes_[static_cast<size_t>(k)];
    if (pane.border != PaneBorder::None) {
      qDrawShadePanel(&painter, area, palette(), pane.border == PaneBorder::Sunken, 1);
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area.adjusted(3, 1, -2, -1), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ToQString(pane.text));
  }
}

}  // namespace velmora
