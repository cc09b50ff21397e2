// PCX, the two kinds the preview recognises: 8 bits per pixel (one plane
// with the 256-colour palette at the end, or three planes of RGB) and 1 bit
// per pixel black and white. Small enough to decode ourselves, with every
// read bounded by the buffer.
#include <vector>

#include "picture/byte_order.h"
#include "picture/pixel_budget.h"
#include "preview/format_decoders.h"

namespace velmora {

namespace {

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kPaletteSize = 769;  // 0x0C then 256 RGB triples

// Unpacks the run-length coded (or raw) scan lines into `out`; false when
// the data ends before `out` is full.
bool Unpack(std::span<const std::uint8_t> data, bool encoded, std::vector<std::uint8_t>& out) {
  std::size_t in = 0;
  std::size_t filled = 0;
  while (filled < out.size()) {
    if (in >= data.size()) return false;
    std::uint8_t value = data[in++];
    std::size_t count = 1;
    if (encoded && (value & 0xC0) == 0xC0) {
      count = value & 0x3F;
      if (in >= data.size()) return false;
      value = data[in++];
    }
    // Runs may cross scan lines in files from careless writers; they are
    // simply cut at the end of the picture.
    for (; count > 0 && filled < out.size(); --count) out[filled++] = value;
  }
  return true;
}

}  // namespace

std::optional<QImage> DecodePcx(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize || bytes[0] != 0x0A) return std::nullopt;
  const unsigned encoding = bytes[2];
  const unsigned bitsPerPixel = bytes[3];
  const unsigned xMin = Le16(bytes, 4), yMin = Le16(bytes, 6);
  const unsigned xMax = Le16(bytes, 8), yMax = Le16(bytes, 10);
  const unsigned planes = bytes[65];
  const unsigned bytesPerLine = Le16(bytes, 66);
  if (encoding > 1 || xMax < xMin || yMax < yMin) return std::nullopt;
  const unsigned width = xMax - xMin + 1;
  const unsigned height = yMax - yMin + 1;
  if (!PixelsFitBudget(width, height)) return std::nullopt;

  const bool paletted = bitsPerPixel == 8 && planes == 1;
  const bool rgb = bitsPerPixel == 8 && planes == 3;
  const bool mono = bitsPerPixel == 1 && planes == 1;
  if (!paletted && !rgb && !mono) return std::nullopt;
  if (static_cast<std::uint64_t>(bytesPerLine) * 8 < static_cast<std::uint64_t>(width) * bitsPerPixel)
    return std::nullopt;

  std::span<const std::uint8_t> data = bytes.subspan(kHeaderSize);
  std::span<const std::uint8_t> palette;
  if (paletted) {
    if (bytes.size() < kHeaderSize + kPaletteSize) return std::nullopt;
    palette = bytes.subspan(bytes.size() - kPaletteSize);
    if (palette[0] != 0x0C) return std::nullopt;
    palette = palette.subspan(1);
    data = data.first(data.size() - kPaletteSize);
  }

  const std::size_t lineBytes = static_cast<std::size_t>(bytesPerLine) * planes;
  // Line padding is the file's to declare, so the unpacked size gets its own
  // budget; and a run of two bytes makes at most 63, so a body too short to
  // fill the lines is refused before they are allocated.
  const std::uint64_t unpacked = static_cast<std::uint64_t>(lineBytes) * height;
  if (unpacked > kMaxPixelBytes) return std::nullopt;
  const std::uint64_t reachable = encoding == 1 ? (data.size() * 63 + 1) / 2 : data.size();
  if (unpacked > reachable) return std::nullopt;
  std::vector<std::uint8_t> lines;
  lines.resize(lineBytes * height);
  if (!Unpack(data, encoding == 1, lines)) return std::nullopt;

  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
  if (image.isNull()) return std::nullopt;
  for (unsigned y = 0; y < height; ++y) {
    const std::uint8_t* line = lines.data() + lineBytes * y;
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
    for (unsigned x = 0; x < width; ++x) {
      if (paletted) {
        const std::uint8_t* entry = palette.data() + 3 * line[x];
        row[x] = qRgb(entry[0], entry[1], entry[2]);
      } else if (rgb) {
        row[x] = qRgb(line[x], line[bytesPerLine + x], line[2 * bytesPerLine + x]);
      } else {
        const bool set = (line[x / 8] >> (7 - x % 8)) & 1;
        row[x] = set ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
      }
    }
  }
  return image;
}

}  // namespace velmora
