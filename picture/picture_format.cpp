#include "picture/picture_format.h"

#include <cstring>

#include "picture/byte_order.h"

namespace velmora {

namespace {

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

PictureFormat SniffPictureFormat(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8) return PictureFormat::Unknown;
  if (bytes[0] == 0xFF && bytes[1] == 0xD8) return PictureFormat::Jpeg;
  if (StartsWith(bytes, "BM")) return PictureFormat::Bmp;
  if (StartsWith(bytes, "\x89PNG")) return PictureFormat::Png;
  if (StartsWith(bytes, std::string_view("\0\0\1\0", 4)) && Le16(bytes, 4) != 0)
    return PictureFormat::Icon;
  if (StartsWith(bytes, std::string_view("\0\0\2\0", 4)) && Le16(bytes, 4) != 0)
    return PictureFormat::Cursor;
  if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a")) return PictureFormat::Gif;
  if (bytes[0] == 0x0A && bytes[1] <= 5 && bytes[2] == 0x01 && bytes[3] == 0x08)
    return PictureFormat::Pcx8;
  if (bytes[0] == 0x0A && bytes[1] == 0x03 && bytes[2] == 0x01 && bytes[3] == 0x01)
    return PictureFormat::Pcx1;
  if (bytes.size() >= 12 && StartsWith(bytes, "RIFF") &&
      std::memcmp(bytes.data() + 8, "WEBP", 4) == 0)
    return PictureFormat::Webp;
  return PictureFormat::Unknown;
}

std::string_view ExtensionOf(PictureFormat format) {
  switch (format) {
    case PictureFormat::Jpeg: return "jpg";
    case PictureFormat::Bmp: return "bmp";
    case PictureFormat::Png: return "png";
    case PictureFormat::Icon: return "ico";
    case PictureFormat::Cursor: return "cur";
    case PictureFormat::Gif: return "gif";
    case PictureFormat::Pcx8:
    case PictureFormat::Pcx1: return "pcx";
    case PictureFormat::Webp: return "webp";
    case PictureFormat::Unknown: break;
  }
  return "";
}

std::string_view MimeTypeOf(PictureFormat format) {
  switch (format) {
    case PictureFormat::Jpeg: return "image/jpeg";
    case PictureFormat::Bmp: return "image/bmp";
    case PictureFormat::Png: return "image/png";
    case PictureFormat::Icon: return "image/vnd.microsoft.icon";
    case PictureFormat::Cursor: return "image/x-win-bitmap";
    case PictureFormat::Gif: return "image/gif";
    case PictureFormat::Pcx8:
    case PictureFormat::Pcx1: return "image/vnd.zbrush.pcx";
    case PictureFormat::Webp: return "image/webp";
    case PictureFormat::Unknown: break;
  }
  return "application/octet-stream";
}

}  // namespace velmora
