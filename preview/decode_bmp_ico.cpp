// BMP, Windows icons and cursors through Qt's own readers. Their headers are
// read here first so that a declared size past the pixel budget is refused
// before Qt allocates anything, and so that the best picture of an icon
// directory is chosen rather than whichever comes first.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "picture/byte_order.h"
#include "picture/pixel_budget.h"
#include "preview/format_decoders.h"

namespace velmora {

namespace {

// Width and height declared by a device-independent bitmap header (the part
// of a BMP after its 14-byte file header, or an icon's picture), 0 x 0 when
// the header is cut short.
QSize DibSize(std::span<const std::uint8_t> dib) {
  if (dib.size() < 12) return {};
  const std::uint32_t headerSize = Le32(dib, 0);
  if (headerSize == 12) return QSize(static_cast<int>(Le16(dib, 4)), static_cast<int>(Le16(dib, 6)));
  if (headerSize < 16 || dib.size() < 12) return {};
  const auto width = static_cast<std::int32_t>(Le32(dib, 4));
  const auto height = static_cast<std::int32_t>(Le32(dib, 8));
  // A negative height only means the rows are stored top-down.
  if (width <= 0 || height == 0 || height == INT32_MIN) return {};
  return QSize(width, height < 0 ? -height : height);
}

bool FitsBudget(QSize size) {
  return size.width() > 0 && size.height() > 0 &&
         PixelsFitBudget(static_cast<std::uint64_t>(size.width()),
                         static_cast<std::uint64_t>(size.height()));
}

QByteArray Wrap(std::span<const std::uint8_t> bytes) {
  return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                 static_cast<qsizetype>(bytes.size()));
}

std::optional<QImage> ReadWithQt(std::span<const std::uint8_t> bytes, const char* format,
                                 int index) {
  QByteArray data = Wrap(bytes);
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer, format);
  if (index > 0 && !reader.jumpToImage(index)) return std::nullopt;
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  return image;
}

bool HoldsPng(std::span<const std::uint8_t> picture) {
  static constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return picture.size() >= 24 &&
         std::equal(std::begin(kPngSignature), std::end(kPngSignature), picture.begin());
}

// The real size of one icon directory entry, read from its picture (PNG or
// DIB, whose height counts the colour and the mask rows together).
QSize IconEntrySize(std::span<const std::uint8_t> picture) {
  if (HoldsPng(picture)) {
    const std::uint32_t width = Be32(picture, 16), height = Be32(picture, 20);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return {};
    return QSize(static_cast<int>(width), static_cast<int>(height));
  }
  const QSize dib = DibSize(picture);
  return QSize(dib.width(), dib.height() / 2);
}

// Uncompressed rows have a size known from the header; Qt's reader would
// show a file cut short in them half grey, where the preview refuses it like
// any other broken picture. Run-length coded files are left to the reader.
bool BmpPixelsPresent(std::span<const std::uint8_t> bytes, QSize size) {
  const std::uint32_t offset = Le32(bytes, 10);
  const std::uint32_t headerSize = Le32(bytes, 14);
  if (offset < 14 + headerSize || offset > bytes.size()) return false;
  unsigned bitCount = 0;
  std::uint32_t compression = 0;
  if (headerSize == 12) {
    bitCount = Le16(bytes, 24);
  } else {
    if (bytes.size() < 14 + 20) return false;
    bitCount = Le16(bytes, 28);
    compression = Le32(bytes, 30);
  }
  constexpr std::uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;
  if (compression != kRgb && compression != kBitFields && compression != kAlphaBitFields)
    return true;
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(size.width()) * bitCount + 31) / 32 * 4;
  return rowBytes * static_cast<std::uint64_t>(size.height()) <= bytes.size() - offset;
}

}  // namespace

std::optional<QImage> DecodeBmp(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 14) return std::nullopt;
  const QSize size = DibSize(bytes.subspan(14));
  if (!FitsBudget(size) || !BmpPixelsPresent(bytes, size)) return std::nullopt;
  return ReadWithQt(bytes, "bmp", 0);
}

std::optional<QImage> DecodeIconDirectory(std::span<const std::uint8_t> bytes, bool cursor) {
  if (bytes.size() < 6) return std::nullopt;
  const unsigned count = Le16(bytes, 4);
  if (count == 0 || bytes.size() < 6 + 16ull * count) return std::nullopt;

  // The largest picture wins, the deepest colours among equals. Every entry
  // must fit the budget, since the reader may touch any of them.
  int best = -1;
  std::span<const std::uint8_t> bestPicture;
  std::uint64_t bestArea = 0;
  unsigned bestDepth = 0;
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16ull * i;
    const std::uint32_t length = Le32(bytes, entry + 8);
    const std::uint32_t offset = Le32(bytes, entry + 12);
    if (offset > bytes.size() || length > bytes.size() - offset) return std::nullopt;
    const QSize size = IconEntrySize(bytes.subspan(offset, length));
    if (!FitsBudget(size)) return std::nullopt;
    const std::uint64_t area = static_cast<std::uint64_t>(size.width()) * size.height();
    // A cursor keeps its hot spot where an icon keeps its colour depth.
    const unsigned depth = cursor ? 0 : Le16(bytes, entry + 6);
    if (best < 0 || area > bestArea || (area == bestArea && depth > bestDepth)) {
      best = static_cast<int>(i);
      bestPicture = bytes.subspan(offset, length);
      bestArea = area;
      bestDepth = depth;
    }
  }
  // Large modern icons hold a PNG; it goes through our own PNG decoder
  // rather than depending on the icon reader's support for it.
  if (HoldsPng(bestPicture)) return DecodePng(bestPicture);
  return ReadWithQt(bytes, cursor ? "cur" : "ico", best);
}

}  // namespace velmora
