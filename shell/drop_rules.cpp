#include "shell/drop_rules.h"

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

Text LocalPathBytes(const QUrl& file) {
  // QUrl keeps a percent-encoded byte that is no UTF-8 as it came; decoding
  // the encoded path ourselves gives the bytes back, where toLocalFile()
  // would turn them into replacement characters.
  const QByteArray path = QByteArray::fromPercentEncoding(file.path(QUrl::FullyEncoded).toLatin1());
  return Text(std::string_view(path.constData(), static_cast<size_t>(path.size())));
}

TextList DroppedPaths(const QList<QUrl>& files) {
  TextList paths;
  paths.reserve(static_cast<size_t>(files.size()));
  for (const QUrl& url : files) paths.push_back(LocalPathBytes(url));
  return paths;
}

Text DroppedText(const QList<QUrl>& files) {
  const TextList paths = DroppedPaths(files);
  if (paths.size() == 1) return paths.front();
  Text text;
  for (const Text& path : paths) text += path + "\r\n";
  return text;
}

}  // namespace velmora
