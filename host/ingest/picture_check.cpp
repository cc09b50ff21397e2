#include "host/ingest/picture_check.h"

#include <cstring>
#include <string_view>

namespace velmora::host {

namespace {

bool Has(std::span<const std::uint8_t> head, std::size_t at, std::string_view bytes) {
  return head.size() >= at + bytes.size() &&
         std::memcmp(head.data() + at, bytes.data(), bytes.size()) == 0;
}

// The smallest file of each format that holds one pixel, rounded down.
std::uint64_t SmallestOf(PictureFormat format) {
  switch (format) {
    case PictureFormat::Png:
      return 57;  // signature, IHDR, an IDAT frame, IEND
    case PictureFormat::Jpeg:
      return 107;  // SOI, DQT, SOF, DHT, SOS, EOI
    case PictureFormat::Gif:
      return 26;  // header, screen, image, trailer
    case PictureFormat::Bmp:
      return 30;  // file and core headers, one row
    case PictureFormat::Webp:
      return 26;  // RIFF, one VP8L frame
    case PictureFormat::Icon:
    case PictureFormat::Cursor:
      return 62;  // header, one entry, bitmap header
    case PictureFormat::Pcx8:
    case PictureFormat::Pcx1:
      return 129;  // 128-byte header, one byte of data
    case PictureFormat::Unknown:
      break;
  }
  return UINT64_MAX;
}

}  // namespace

bool PlausibleSignature(PictureFormat format, std::span<const std::uint8_t> head) {
  switch (format) {
    case PictureFormat::Png:
      return Has(head, 0, "\x89PNG\r\n\x1a\n");
    case PictureFormat::Jpeg:
      return Has(head, 0, "\xFF\xD8\xFF");
    case PictureFormat::Webp:
      return Has(head, 12, "VP8 ") || Has(head, 12, "VP8L") || Has(head, 12, "VP8X");
    case PictureFormat::Unknown:
      return false;
    // What the sniffing checks is already their whole fixed part.
    default:
      return true;
  }
}

bool PlausiblePicture(PictureFormat format, std::span<const std::uint8_t> head,
                      std::uint64_t size) {
  return PlausibleSignature(format, head) && size >= SmallestOf(format);
}

}  // namespace velmora::host
