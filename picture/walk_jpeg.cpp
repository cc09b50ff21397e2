#include <algorithm>
#include <array>

#include "picture/walk_formats.h"

namespace velmora::walk {

namespace {

std::uint16_t Be16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8u) | bytes[at + 1]);
}

// Start-of-frame markers: every coding (baseline, extended, progressive,
// lossless, arithmetic); not DHT (C4), JPG (C8) or DAC (CC).
bool IsFrame(std::uint8_t code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Markers that stand alone, without a length.
bool StandsAlone(std::uint8_t code) { return code == 0x01 || (code >= 0xD0 && code <= 0xD7); }

// How an APP2 segment that holds a multi-picture index starts. Phones and
// cameras store further whole JPEG images after the first one's EOI
// (previews, depth maps, the gain map of an HDR photo) and index them there.
constexpr std::array<std::uint8_t, 4> kMultiPictureTag = {'M', 'P', 'F', 0};

// Some writers leave a few bytes of fill (0x00 or 0xFF) between those
// images; more than this is no fill but a place to hide something.
constexpr std::uint64_t kMostFillBetweenImages = 8;

constexpr const char* kBytesAfterTheEnd = "bytes follow the end of the JPEG picture";

// SOI, then marker segments by their lengths; after each SOS the
// entropy-coded data up to the next marker (restart markers and stuffed
// bytes belong to the data), until EOI. One frame, and at least one scan
// after it. `soiTaken`: the caller has taken and checked the SOI.
// `multiPicture` is set when the image carries a multi-picture index; it
// belongs to the caller, which awaits this walk to its end.
WalkTask WalkJpegImage(WalkInput& input, bool soiTaken, bool& multiPicture) {
  std::span<const std::uint8_t> bytes;
  if (!soiTaken) {
    bytes = co_await input.bytes(2);
    if (bytes[0] != 0xFF || bytes[1] != 0xD8) co_return "the JPEG does not start with SOI";
  }
  bool sawFrame = false;
  bool sawScan = false;
  // Set when a scan's data ended at a marker that is still to be handled.
  int pending = -1;
  for (;;) {
    std::uint8_t code = 0;
    if (pending >= 0) {
      code = static_cast<std::uint8_t>(pending);
      pending = -1;
    } else {
      bytes = co_await input.bytes(1);
      if (bytes[0] != 0xFF) co_return "the JPEG has data between its segments";
      // Any number of 0xFF may fill the space before a marker.
      do {
        bytes = co_await input.bytes(1);
      } while (bytes[0] == 0xFF);
      code = bytes[0];
    }
    if (code == 0xD9) {
      if (!sawScan) co_return "the JPEG ends before any image data";
      co_return std::nullopt;
    }
    if (code == 0xD8) co_return "the JPEG has a second SOI";
    if (code == 0x00) co_return "the JPEG has data between its segments";
    if (StandsAlone(code)) continue;
    bytes = co_await input.bytes(2);
    const std::uint16_t length = Be16(bytes, 0);
    if (length < 2) co_return "a JPEG segment is shorter than its own length field";
    if (IsFrame(code)) {
      if (sawFrame) co_return "the JPEG has more than one frame";
      if (length < 8) co_return "the JPEG's frame header is too short";
      bytes = co_await input.bytes(length - 2u);
      if (Fault fault = SizeFault("a JPEG", Be16(bytes, 3), Be16(bytes, 1))) co_return fault;
      sawFrame = true;
      continue;
    }
    if (code == 0xE2 && length >= 2u + kMultiPictureTag.size()) {
      bytes = co_await input.bytes(kMultiPictureTag.size());
      if (std::equal(bytes.begin(), bytes.end(), kMultiPictureTag.begin())) multiPicture = true;
      co_await input.skip(length - 2u - kMultiPictureTag.size());
      continue;
    }
    co_await input.skip(length - 2u);
    if (code == 0xDA) {
      if (!sawFrame) co_return "the JPEG has a scan before its frame header";
      sawScan = true;
      pending = co_await input.nextMarker();
    }
  }
}

}  // namespace

// One image; or, when it carries a multi-picture index, that image and
// then only further whole images, each walked the same way, back to back
// but for a little fill. The body may end after any of them.
WalkTask WalkJpeg(WalkInput& input) {
  bool multiPicture = false;
  if (Fault fault = co_await WalkJpegImage(input, false, multiPicture)) co_return fault;
  if (!multiPicture) co_return std::nullopt;
  std::uint64_t imageEnd = input.position();
  bool afterFF = false;
  for (;;) {
    const std::optional<std::uint8_t> byte = co_await input.byteOrEnd();
    if (!byte) co_return input.position() == imageEnd ? Fault() : Fault(kBytesAfterTheEnd);
    if (afterFF && *byte == 0xD8) {
      bool indexed = false;  // only the first image's index counts
      if (Fault fault = co_await WalkJpegImage(input, true, indexed)) co_return fault;
      imageEnd = input.position();
      afterFF = false;
      continue;
    }
    // The 0xFF of the next SOI counts as well: hence the one more.
    if ((*byte != 0x00 && *byte != 0xFF) ||
        input.position() - imageEnd > kMostFillBetweenImages + 1) {
      co_return kBytesAfterTheEnd;
    }
    afterFF = *byte == 0xFF;
  }
}

}  // namespace velmora::walk
