#pragma once

#include <QList>
#include <QUrl>
#include <Qt>

#include "text/text.h"

class QMimeData;

namespace velmora {

// The effect a drop would have with these keys held, given what the drag's
// source allows: Ctrl alone copies, Shift alone moves, both refuse; with
// neither, copy if allowed, else move, else link. An asked effect that the
// source does not allow refuses. Qt::IgnoreAction means refused.
Qt::DropAction ChooseDropAction(Qt::DropActions allowed, Qt::KeyboardModifiers keys);

// The dragged local files and folders; empty when the drag carries anything
// else (plain text, HTML, remote URLs, or a mix with them).
QList<QUrl> DroppedLocalFiles(const QMimeData& data);

// The local file name of a file URL as the bytes it names on disk: its
// percent-decoded path, never passed through a character conversion, so a
// name that is no valid UTF-8 still reaches the very file.
Text LocalPathBytes(const QUrl& file);

// The dropped paths, each as LocalPathBytes gives it.
TextList DroppedPaths(const QList<QUrl>& files);

// The text a drop hands on: one path alone; several each followed by CR LF.
Text DroppedText(const QList<QUrl>& files);

}  // namespace velmora
