#include "shell/drop_target.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QWidget>

#include "shell/drop_rules.h"
#include "shell/window_design.h"

namespace velmora {

namespace {

Qt::DropAction OfferFor(const QDropEvent& event) {
  if (!event.mimeData() || DroppedLocalFiles(*event.mimeData()).isEmpty()) return Qt::IgnoreAction;
  return ChooseDropAction(event.possibleActions(), event.modifiers());
}

// Answers a drag that is over the window: accepted with the chosen effect,
// or refused. Children that do not take drops pass them up to the window,
// so the controls' areas are covered too.
void AnswerDrag(QDragMoveEvent& event) {
  const Qt::DropAction offer = OfferFor(event);
  if (offer == Qt::IgnoreAction) {
    event.setDropAction(Qt::IgnoreAction);
    event.ignore();
    return;
  }
  event.setDropAction(offer);
  event.accept();
}

}  // namespace

DropTarget::DropTarget(QObject* parent) : QObject(parent) {
  setObjectName(QString::fromUtf8(design::kDropTargetName));
}

bool DropTarget::Register(QWidget& window) {
  if (window_) return false;
  window_ = &window;
  window.setAcceptDrops(true);
  window.installEventFilter(this);
  return true;
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
      AnswerDrag(*static_cast<QDragMoveEvent*>(event));
      return true;
    case QEvent::DragLeave:
      return true;
    case QEvent::Drop: {
      auto& drop = *static_cast<QDropEvent*>(event);
      if (OfferFor(drop) != Qt::IgnoreAction) {
        const QList<QUrl> files = DroppedLocalFiles(*drop.mimeData());
        emit filesReceived(DroppedText(files));
        emit pathsReceived(DroppedPaths(files));
      }
      // Every drop ends as not done, so a source that was asked to move
      // never deletes the user's files because of it.
      drop.setDropAction(Qt::IgnoreAction);
      drop.ignore();
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace velmora
