#pragma once

#include <QList>
#include <functional>
#include <optional>

#include "text/text.h"
#include "upload/link_format.h"

class QAction;
class QMenu;

namespace velmora {

// A link and the file it was made from (a bare name or a full path).
struct LinkAndFile {
  Text link;
  Text file;
};

// Puts the link, written in `format` (FormatLink), on the clipboard as
// plain text.
void CopyLinkAs(LinkFormat format, const LinkAndFile& selected);

// Appends "复制为 Markdown", "复制为 HTML" and "复制为 BBCode" to `menu`, in that
// order. Choosing one asks `selected` for the link the menu is about and
// copies it in that format; nothing happens when it gives none. Returns the
// three actions, so the caller can show them for the link list only; each
// action's data is its LinkFormat as an int.
QList<QAction*> AddLinkFormatItems(QMenu& menu,
                                   std::function<std::optional<LinkAndFile>()> selected);

}  // namespace velmora
