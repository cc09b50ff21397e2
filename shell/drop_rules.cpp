#include "shell/drop_rules.h"

#include <QFile>
#include <QMimeData>

namespace velmora {

Qt::DropAction ChooseDropAction(Qt::DropActions allowed, Qt::KeyboardModifiers keys) {
  const bool control = keys.testFlag(Qt::ControlModifier);
  const bool shift = keys.testFlag(Qt::ShiftModifier);
  Qt::DropAction asked = Qt::IgnoreAction;
  if (control && shift) return Qt::IgnoreAction;
  if (control) {
    asked = Qt::CopyAction;
  } else if (shift) {
    asked = Qt::MoveAction;
  } else {
    for (Qt::DropAction offer : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction}) {
      if (allowed.testFlag(offer)) return offer;
    }
    return Qt::IgnoreAction;
  }
  return allowed.testFlag(asked) ? asked : Qt::IgnoreAction;
}

QList<QUrl> DroppedLocalFiles(const QMimeData& data) {
  if (!data.hasUrls()) return {};
  QList<QUrl> files = data.urls();
  for (const QUrl& url : files) {
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return {};
  }
  return files;
}

Text DroppedText(const QList<QUrl>& files) {
  if (files.size() == 1) {
    const QByteArray path = QFile::encodeName(files.front().toLocalFile());
    return Text(std::string_view(path.constData(), static_cast<size_t>(path.size())));
  }
  std::string text;
  for (const QUrl& url : files) {
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    text.append(path.constData(), static_cast<size_t>(path.size()));
    text += "\r\n";
  }
  return Text(std::move(text));
}

}  // namespace velmora
