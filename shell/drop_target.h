#pragma once

#include <QObject>
#include <QPointer>

#include "text/text.h"

class QWidget;

namespace velmora {

// The window's invisible drop target: once registered on a window it takes
// file drops anywhere on it, the controls included, and hands the dropped
// paths on as one text.
class DropTarget final : public QObject {
  Q_OBJECT
 public:
  explicit DropTarget(QObject* parent = nullptr);

  // Makes `window` and the area of its children accept file drops. False
  // when the target is already registered on a window.
  bool Register(QWidget& window);

 signals:
  // Files were dropped; `dropped` as DroppedText builds it.
  void filesReceived(const velmora::Text& dropped);
  // The same drop as the list of its paths, each whole even when it holds
  // CR or LF; emitted right after filesReceived.
  void pathsReceived(const velmora::TextList& paths);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> window_;
};

}  // namespace velmora
