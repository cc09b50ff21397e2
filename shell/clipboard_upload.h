#pragma once

#include <QDateTime>
#include <vector>

#include "text/text.h"
#include "upload/upload_batch.h"

class QMimeData;

namespace velmora {

// What Ctrl+V would upload.
enum class PasteKind {
  Nothing,  // the clipboard holds nothing to upload: Ctrl+V does nothing
  Files,    // local files, to be handled as a drop of them
  Picture,  // picture data, one in-memory item holding PNG bytes
};

struct Paste {
  PasteKind kind = PasteKind::Nothing;
  std::vector<UploadItem> items;  // in the clipboard's order

  // The items' paths (for Files: hand AsDroppedText(paths) to the drop
  // handler).
  TextList Paths() const;
};

// Decides what the clipboard's `data` uploads, on the GUI thread:
// - text/uri-list naming local files only → Files, their paths byte for
//   byte (see LocalPathOf); a list with any other URL is not taken as files.
// - otherwise picture data → Picture, named ClipboardPictureName(now) with
//   an empty path: image/png bytes that carry a readable PNG header are
//   kept exactly as they are; any other image the data offers is encoded
//   as PNG.
// - otherwise Nothing.
// A file manager that puts both URLs and a picture on the clipboard gets
// the files, so their own names and bytes are uploaded.
Paste PasteFrom(const QMimeData& data, const QDateTime& now = QDateTime::currentDateTime());

// "clipboard-YYYYMMDD-HHMMSS.png" in `when`'s local time.
Text ClipboardPictureName(const QDateTime& when);

}  // namespace velmora
