#include "picture/declared_size.h"

#include <cstdlib>

#include "picture/byte_order.h"
#include "picture/picture_format.h"

namespace velmora {

namespace {

std::uint16_t Be16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8u) | bytes[at + 1]);
}

// The first start-of-frame header, walking the segments before it.
std::optional<DeclaredSize> JpegSize(std::span<const std::uint8_t> bytes) {
  std::size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (bytes[at] != 0xFF) return std::nullopt;
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return std::nullopt;
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    const std::size_t length = Be16(bytes, at + 2);
    if (length < 2) return std::nullopt;
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 7 || at + 9 > bytes.size()) return std::nullopt;
      return DeclaredSize{Be16(bytes, at + 7), Be16(bytes, at + 5)};
    }
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<DeclaredSize> ReadDeclaredSize(std::span<const std::uint8_t> bytes) {
  switch (SniffPictureFormat(bytes)) {
    case PictureFormat::Jpeg:
      return JpegSize(bytes);
    case PictureFormat::Png:
      if (bytes.size() < 24) return std::nullopt;
      return DeclaredSize{Be32(bytes, 16), Be32(bytes, 20)};
    case PictureFormat::Gif:
      if (bytes.size() < 10) return std::nullopt;
      return DeclaredSize{Le16(bytes, 6), Le16(bytes, 8)};
    case PictureFormat::Bmp: {
      if (bytes.size() < 26) return std::nullopt;
      if (Le32(bytes, 14) == 12) return DeclaredSize{Le16(bytes, 18), Le16(bytes, 20)};
      // Height is negative for rows stored top-down.
      const auto height = static_cast<std::int32_t>(Le32(bytes, 22));
      const auto width = static_cast<std::int32_t>(Le32(bytes, 18));
      if (width < 0 || height == INT32_MIN) return std::nullopt;
      return DeclaredSize{static_cast<std::uint32_t>(width),
                          static_cast<std::uint32_t>(std::abs(height))};
    }
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace velmora
