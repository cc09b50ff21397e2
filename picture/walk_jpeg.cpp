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

}  // namespace

// SOI, then marker segments by their lengths; after each SOS the
// entropy-coded data up to the next marker (restart markers and stuffed
// bytes belong to the data), until EOI. One frame, and at least one scan
// after it.
WalkTask WalkJpeg(WalkInput& input) {
  std::span<const std::uint8_t> bytes = co_await input.bytes(2);
  if (bytes[0] != 0xFF || bytes[1] != 0xD8) co_return "the JPEG does not start with SOI";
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
    co_await input.skip(length - 2u);
    if (code == 0xDA) {
      if (!sawFrame) co_return "the JPEG has a scan before its frame header";
      sawScan = true;
      pending = co_await input.nextMarker();
    }
  }
}

}  // namespace velmora::walk
