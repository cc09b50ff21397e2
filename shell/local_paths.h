#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <optional>

#include "text/text.h"

namespace velmora {

// The path a file URL names on this machine, byte for byte: the
// percent-decoded bytes of the URL's path, never passed through a QString,
// so a file name that is not UTF-8 comes back as the bytes on disk. None
// for a URL that names no local file: another scheme, a host other than
// none, "localhost" or this machine's name, a path that is empty or not
// absolute, or one holding a zero byte.
std::optional<Text> LocalPathOf(const QUrl& url);

// The URLs of a text/uri-list (lines ended by CR LF or LF; lines starting
// with "#" are comments). Bytes outside printable ASCII, which a careless
// producer may leave unencoded, are percent-encoded first, so they reach
// LocalPathOf unchanged.
QList<QUrl> UriListUrls(const QByteArray& uriList);

// The local paths of every URL; empty when any of them names no local
// file, the way a drop of remote links or a mix is refused.
TextList LocalPathsOf(const QList<QUrl>& urls);

// The paths as a drop hands them on: one path alone; several each followed
// by CR LF.
Text AsDroppedText(const TextList& paths);

}  // namespace velmora
