#include <cstring>
#include <string_view>

#include "picture/exif_orientation.h"
#include "picture/strip_metadata.h"

namespace velmora {

namespace {

constexpr std::uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kApp0 = 0xE0, kApp1 = 0xE1,
                       kApp2 = 0xE2, kApp14 = 0xEE, kCom = 0xFE;

StripOutcome Malformed(std::string_view why) {
  return {std::nullopt, StripProblem::kMalformed, "broken JPEG: " + std::string(why)};
}

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

std::string Segment(std::uint8_t marker, const std::string& payload) {
  const std::size_t length = payload.size() + 2;
  std::string segment{static_cast<char>(0xFF), static_cast<char>(marker),
                      static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
  return segment + payload;
}

// Where the entropy-coded data that starts at `from` ends: at the next
// marker other than a stuffed zero or a restart, or at the end of the bytes.
std::size_t ScanEnd(std::span<const std::uint8_t> bytes, std::size_t from) {
  std::size_t at = from;
  while (at < bytes.size()) {
    const void* found = std::memchr(bytes.data() + at, 0xFF, bytes.size() - at);
    if (found == nullptr) return bytes.size();
    const std::size_t mark =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes.data());
    if (mark + 1 >= bytes.size()) return bytes.size();
    const std::uint8_t next = bytes[mark + 1];
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
      at = mark + 2;
    } else if (next == 0xFF) {
      at = mark + 1;  // fill bytes before a marker
    } else {
      return mark;
    }
  }
  return bytes.size();
}

}  // namespace

StripOutcome StripJpegMetadata(std::span<const std::uint8_t> bytes) {
  const std::size_t size = bytes.size();
  if (size < 4 || bytes[0] != 0xFF || bytes[1] != kSoi) return Malformed("no start of image");
  StrippedPicture out;
  out.keep(0, 2);
  // The orientation block goes right after the start, or after a JFIF
  // header that is the first segment, as JFIF wants to be.
  std::size_t exifPlace = out.markPlace();
  std::optional<int> orientation;
  bool orientationKept = false;
  bool sawScan = false;
  bool first = true;
  std::size_t at = 2;
  while (true) {
    std::size_t mark = at;
    while (mark < size && bytes[mark] == 0xFF) ++mark;
    if (mark >= size) {
      // A picture cut off after its data began still shows what it has.
      if (sawScan) break;
      return Malformed("it ends before its picture data");
    }
    if (mark == at) return Malformed("a segment does not start with a marker");
    const std::uint8_t marker = bytes[mark];
    const std::size_t start = mark - 1;  // one 0xFF; fill bytes go
    if (marker == kEoi) {
      if (!sawScan) return Malformed("it ends before its picture data");
      out.keep(start, 2);
      break;  // whatever follows the end (more pictures, trailers) goes
    }
    if (marker == 0x00 || marker == kSoi) return Malformed("a misplaced marker");
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      out.keep(start, 2);
      at = mark + 1;
      continue;
    }
    if (mark + 3 > size) {
      if (sawScan) break;
      return Malformed("it ends inside a segment");
    }
    const std::size_t length = (std::size_t{bytes[mark + 1]} << 8u) | bytes[mark + 2];
    if (length < 2) return Malformed("a segment shorter than its own length");
    const std::size_t end = mark + 1 + length;
    if (end > size) {
      if (sawScan) break;
      return Malformed("it ends inside a segment");
    }
    const std::span<const std::uint8_t> payload = bytes.subspan(mark + 3, length - 2);
    if (marker == kApp0) {
      // JFIF's header tells how to read the colours; only its thumbnail
      // goes. JFXX (thumbnails only) and other APP0 blocks go whole.
      if (StartsWith(payload, std::string_view("JFIF\0", 5)) && payload.size() >= 14) {
        if (payload[12] == 0 && payload[13] == 0 && payload.size() == 14) {
          out.keep(start, end - start);
        } else {
          std::string header(reinterpret_cast<const char*>(payload.data()), 12);
          out.add(Segment(kApp0, header + std::string(2, '\0')));
        }
        if (first) exifPlace = out.markPlace();
      }
    } else if (marker == kApp1) {
      if (!orientation && StartsWith(payload, std::string_view("Exif\0\0", 6))) {
        orientation = ExifOrientation(payload.subspan(6));
        // A block that says the orientation and nothing else (as this
        // makes them) stays where it is, so that stripping twice is
        // stripping once.
        if (orientation && *orientation != 1 &&
            IsOrientationOnlyTiff(payload.subspan(6), *orientation)) {
          out.keep(start, end - start);
          orientationKept = true;
        }
      }
    } else if (marker == kApp2) {
      if (StartsWith(payload, std::string_view("ICC_PROFILE\0", 12))) out.keep(start, end - start);
    } else if (marker == kApp14) {
      // Adobe's block says how the colour channels were transformed.
      if (StartsWith(payload, "Adobe")) out.keep(start, end - start);
    } else if ((marker > kApp2 && marker <= 0xEF) || marker == kCom) {
      // Other application blocks and comments: metadata only.
    } else if (marker == kSos) {
      const std::size_t scanEnd = ScanEnd(bytes, end);
      out.keep(start, scanEnd - start);
      sawScan = true;
      at = scanEnd;
      first = false;
      continue;
    } else {
      out.keep(start, end - start);  // tables, frames, restart intervals...
    }
    first = false;
    at = end;
  }
  if (orientation && *orientation != 1 && !orientationKept) {
    out.insert(exifPlace,
               Segment(kApp1, std::string("Exif\0\0", 6) + OrientationOnlyTiff(*orientation)));
  }
  return {std::move(out), StripProblem::kNotStrippable, {}};
}

}  // namespace velmora
