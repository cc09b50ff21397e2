#include <array>
#include <cstring>
#include <string_view>

#include "picture/byte_order.h"
#include "picture/exif_orientation.h"
#include "picture/strip_metadata.h"

namespace velmora {

namespace {

StripOutcome Malformed(std::string_view why) {
  return {std::nullopt, StripProblem::kMalformed, "broken PNG: " + std::string(why)};
}

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1u) : c >> 1u;
    table[n] = c;
  }
  return table;
}

// PNG's chunk checksum (ISO 3309 CRC-32) over the type and the data.
std::uint32_t ChunkCrc(std::string_view typeAndData) {
  static constexpr std::array<std::uint32_t, 256> kTable = MakeCrcTable();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : typeAndData) {
    crc = kTable[(crc ^ static_cast<std::uint8_t>(byte)) & 0xFFu] ^ (crc >> 8u);
  }
  return crc ^ 0xFFFFFFFFu;
}

std::string Be32Bytes(std::uint32_t value) {
  return {static_cast<char>(value >> 24u), static_cast<char>(value >> 16u),
          static_cast<char>(value >> 8u), static_cast<char>(value)};
}

std::string Chunk(std::string_view type, const std::string& data) {
  const std::string typeAndData = std::string(type) + data;
  return Be32Bytes(static_cast<std::uint32_t>(data.size())) + typeAndData +
         Be32Bytes(ChunkCrc(typeAndData));
}

bool IsLetter(std::uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// Ancillary chunks that change how the pixels look or move, kept; every
// other ancillary chunk (text, time, Exif, signatures, vendors' own) goes:
// a decoder may skip any ancillary chunk, so dropping one never changes
// what the pixels are.
bool ShapesPixels(std::string_view type) {
  static constexpr std::string_view kKept[] = {
      "tRNS", "gAMA", "cHRM", "sRGB", "iCCP", "sBIT", "bKGD", "pHYs",
      "hIST", "sPLT", "cICP", "mDCv", "cLLi", "acTL", "fcTL", "fdAT",
  };
  for (const std::string_view kept : kKept) {
    if (type == kept) return true;
  }
  return false;
}

}  // namespace

StripOutcome StripPngMetadata(std::span<const std::uint8_t> bytes) {
  const std::size_t size = bytes.size();
  if (size < 8 || std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) != 0) {
    return Malformed("no PNG signature");
  }
  StrippedPicture out;
  out.keep(0, 8);
  std::size_t exifPlace = 0;
  std::optional<int> orientation;
  bool orientationKept = false;
  bool sawHeader = false, sawData = false;
  std::size_t at = 8;
  while (true) {
    if (at + 12 > size) {
      // A picture cut off after its data began still shows what it has.
      if (sawData) break;
      return Malformed("it ends before its picture data");
    }
    const std::uint32_t length = Be32(bytes, at);
    if (length > 0x7FFFFFFFu) return Malformed("a chunk longer than PNG allows");
    const std::span<const std::uint8_t> typeBytes = bytes.subspan(at + 4, 4);
    for (const std::uint8_t byte : typeBytes) {
      if (!IsLetter(byte)) return Malformed("a chunk type that is no name");
    }
    const std::string_view type(reinterpret_cast<const char*>(typeBytes.data()), 4);
    const bool isData = type == "IDAT";
    if (!sawHeader && type != "IHDR") return Malformed("it does not start with IHDR");
    if (length > size - at - 12) {
      if (!sawData && !isData) return Malformed("it ends inside a chunk");
      if (isData) out.keep(at, size - at);
      break;
    }
    const std::size_t end = at + 12 + length;
    const bool critical = (typeBytes[0] & 0x20u) == 0;
    if (type == "IHDR") {
      if (sawHeader) return Malformed("a second IHDR");
      sawHeader = true;
      out.keep(at, end - at);
      exifPlace = out.markPlace();
    } else if (type == "IEND") {
      if (!sawData) return Malformed("it ends before its picture data");
      out.keep(at, end - at);
      break;  // whatever follows the end goes
    } else if (type == "eXIf") {
      if (!orientation) {
        const std::span<const std::uint8_t> tiff = bytes.subspan(at + 8, length);
        orientation = ExifOrientation(tiff);
        // One that says the orientation and nothing else stays.
        if (orientation && *orientation != 1 && IsOrientationOnlyTiff(tiff, *orientation)) {
          out.keep(at, end - at);
          orientationKept = true;
        }
      }
    } else if (critical || ShapesPixels(type)) {
      sawData = sawData || isData;
      out.keep(at, end - at);
    }
    at = end;
  }
  if (orientation && *orientation != 1 && !orientationKept) {
    out.insert(exifPlace, Chunk("eXIf", OrientationOnlyTiff(*orientation)));
  }
  return {std::move(out), StripProblem::kNotStrippable, {}};
}

}  // namespace velmora
