#include "shell/clipboard_upload.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>

#include "shell/local_paths.h"
#include "shell/qt_text.h"

namespace velmora {

namespace {

constexpr const char* kUriList = "text/uri-list";
constexpr const char* kPng = "image/png";

ByteSet BytesOf(const QByteArray& bytes) {
  return ByteSet(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                 reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size());
}

// Whether the bytes start like a PNG whose size can be read. The pixels
// are left to the host: a screenshot can be bigger than the decoder's
// memory limit, and its bytes go up unchanged anyway.
bool HasPngHeader(QByteArray bytes) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  reader.setDecideFormatFromContent(true);
  return reader.canRead() && reader.format() == "png" && reader.size().isValid() &&
         !reader.size().isEmpty();
}

QByteArray EncodePng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) return {};
  return bytes;
}

// The picture on the clipboard as PNG bytes; empty when there is none.
QByteArray PictureBytes(const QMimeData& data) {
  if (data.hasFormat(kPng)) {
    const QByteArray png = data.data(kPng);
    if (HasPngHeader(png)) return png;
  }
  if (!data.hasImage()) return {};
  const QImage image = qvariant_cast<QImage>(data.imageData());
  return image.isNull() ? QByteArray() : EncodePng(image);
}

}  // namespace

TextList Paste::Paths() const {
  TextList paths;
  for (const UploadItem& item : items) paths.push_back(item.path);
  return paths;
}

Text ClipboardPictureName(const QDateTime& when) {
  return FromQString(
      when.toLocalTime().toString(QStringLiteral("'clipboard-'yyyyMMdd-HHmmss'.png'")));
}

Paste PasteFrom(const QMimeData& data, const QDateTime& now) {
  Paste paste;
  if (data.hasFormat(kUriList)) {
    for (Text& path : LocalPathsOf(UriListUrls(data.data(kUriList)))) {
      paste.items.push_back(UploadItem::File(std::move(path)));
    }
    if (!paste.items.empty()) {
      paste.kind = PasteKind::Files;
      return paste;
    }
  }
  const QByteArray png = PictureBytes(data);
  if (png.isEmpty()) return paste;
  paste.kind = PasteKind::Picture;
  paste.items.push_back(UploadItem::Picture(ClipboardPictureName(now), BytesOf(png)));
  return paste;
}

}  // namespace velmora
