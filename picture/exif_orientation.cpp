#include "picture/exif_orientation.h"

#include <cstring>

namespace velmora {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;

struct TiffReader {
  std::span<const std::uint8_t> bytes;
  bool bigEndian = false;

  bool has(std::size_t at, std::size_t size) const {
    return at <= bytes.size() && size <= bytes.size() - at;
  }
  std::uint16_t u16(std::size_t at) const {
    return bigEndian ? static_cast<std::uint16_t>((bytes[at] << 8u) | bytes[at + 1])
                     : static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8u));
  }
  std::uint32_t u32(std::size_t at) const {
    const std::uint32_t high = u16(at), low = u16(at + 2);
    return bigEndian ? (high << 16u) | low : (low << 16u) | high;
  }
};

}  // namespace

std::optional<int> ExifOrientation(std::span<const std::uint8_t> tiff) {
  TiffReader reader{tiff};
  if (!reader.has(0, 8)) return std::nullopt;
  if (std::memcmp(tiff.data(), "MM\0*", 4) == 0) {
    reader.bigEndian = true;
  } else if (std::memcmp(tiff.data(), "II*\0", 4) != 0) {
    return std::nullopt;
  }
  const std::uint32_t ifd = reader.u32(4);
  if (!reader.has(ifd, 2)) return std::nullopt;
  const std::uint16_t entries = reader.u16(ifd);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t entry = ifd + 2 + std::size_t{12} * i;
    if (!reader.has(entry, 12)) return std::nullopt;
    if (reader.u16(entry) != kOrientationTag) continue;
    if (reader.u16(entry + 2) != kTypeShort || reader.u32(entry + 4) != 1) return std::nullopt;
    const int value = reader.u16(entry + 8);
    if (value < 1 || value > 8) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::string OrientationOnlyTiff(int orientation) {
  // Big-endian header, IFD0 right after it: one entry, no next IFD.
  std::string tiff("MM\0*\0\0\0\x08", 8);
  tiff += std::string("\0\x01", 2);                    // one entry
  tiff += std::string("\x01\x12\0\x03\0\0\0\x01", 8);  // Orientation, SHORT, count 1
  tiff += static_cast<char>(0);
  tiff += static_cast<char>(orientation);
  tiff += std::string(2, '\0');  // the value's padding to four bytes
  tiff += std::string(4, '\0');  // no next IFD
  return tiff;
}

std::optional<int> PictureOrientation(std::span<const std::uint8_t> picture) {
  const std::size_t size = picture.size();
  if (size >= 4 && picture[0] == 0xFF && picture[1] == 0xD8) {
    std::size_t at = 2;
    while (at + 4 <= size && picture[at] == 0xFF) {
      const std::uint8_t marker = picture[at + 1];
      if (marker == 0xDA || marker == 0xD9) break;
      const std::size_t length = (std::size_t{picture[at + 2]} << 8u) | picture[at + 3];
      if (length < 2 || at + 2 + length > size) break;
      const std::span<const std::uint8_t> payload = picture.subspan(at + 4, length - 2);
      if (marker == 0xE1 && payload.size() >= 6 &&
          std::memcmp(payload.data(), "Exif\0\0", 6) == 0) {
        return ExifOrientation(payload.subspan(6));
      }
      at += 2 + length;
    }
    return std::nullopt;
  }
  if (size >= 8 && std::memcmp(picture.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
    std::size_t at = 8;
    while (at + 12 <= size) {
      const std::size_t length = (std::size_t{picture[at]} << 24u) | (picture[at + 1] << 16u) |
                                 (picture[at + 2] << 8u) | picture[at + 3];
      if (length > size - at - 12) break;
      if (std::memcmp(picture.data() + at + 4, "eXIf", 4) == 0) {
        return ExifOrientation(picture.subspan(at + 8, length));
      }
      if (std::memcmp(picture.data() + at + 4, "IEND", 4) == 0) break;
      at += 12 + length;
    }
  }
  return std::nullopt;
}

bool IsOrientationOnlyTiff(std::span<const std::uint8_t> tiff, int orientation) {
  const std::string made = OrientationOnlyTiff(orientation);
  return tiff.size() == made.size() && std::memcmp(tiff.data(), made.data(), made.size()) == 0;
}

}  // namespace velmora
