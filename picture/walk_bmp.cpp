#include <cstdlib>

#include "picture/byte_order.h"
#include "picture/walk_formats.h"

namespace velmora::walk {

namespace {

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
// "MBED": the colour profile lies in the file, where the V5 header says.
constexpr std::uint32_t kProfileEmbedded = 0x4D424544;

// What a bitmap's info header says, whichever of its versions it is.
struct BitmapInfo {
  std::uint32_t headerSize = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative: top row first
  std::uint32_t bitsPerPixel = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t coloursUsed = 0;
  std::uint32_t maskBytes = 0;  // colour masks after a 40-byte header
  std::uint64_t profileAt = 0;  // from the header's start
  std::uint64_t profileSize = 0;

  std::uint64_t rowBytes() const {
    return (static_cast<std::uint64_t>(width) * bitsPerPixel + 31) / 32 * 4;
  }
  std::uint64_t rows() const { return static_cast<std::uint64_t>(std::llabs(height)); }
  // The most a colour table may take: what the header declares, or for up
  // to 8 bits a colour the whole table the depth allows.
  std::uint64_t paletteBytes() const {
    const std::uint64_t entry = headerSize == 12 ? 3 : 4;
    std::uint64_t colours = coloursUsed;
    if (bitsPerPixel <= 8) colours = std::max<std::uint64_t>(colours, 1ull << bitsPerPixel);
    return entry * colours;
  }
};

bool ValidDepth(std::uint32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Reads the info header after its size field (already taken).
WalkTask ReadInfo(WalkInput& input, BitmapInfo& info, std::uint32_t headerSize) {
  info.headerSize = headerSize;
  if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 &&
      headerSize != 108 && headerSize != 124) {
    co_return "the BMP has an info header of unknown size";
  }
  std::span<const std::uint8_t> bytes = co_await input.bytes(headerSize - 4);
  if (headerSize == 12) {
    info.width = Le16(bytes, 0);
    info.height = Le16(bytes, 2);
    info.bitsPerPixel = Le16(bytes, 6);
  } else {
    info.width = static_cast<std::int32_t>(Le32(bytes, 0));
    info.height = static_cast<std::int32_t>(Le32(bytes, 4));
    info.bitsPerPixel = Le16(bytes, 10);
    info.compression = Le32(bytes, 12);
    info.coloursUsed = Le32(bytes, 28);
    if (headerSize == 40 && info.compression == kBitFields) info.maskBytes = 12;
    if (headerSize == 40 && info.compression == kAlphaBitFields) info.maskBytes = 16;
    if (headerSize == 124 && Le32(bytes, 52) == kProfileEmbedded) {
      info.profileAt = Le32(bytes, 108);
      info.profileSize = Le32(bytes, 112);
    }
  }
  if (!ValidDepth(info.bitsPerPixel)) co_return "the BMP has an invalid bit depth";
  if (info.width <= 0) co_return "the BMP declares no pixels";
  if (Fault fault = SizeFault("a BMP", static_cast<std::uint64_t>(info.width), info.rows())) {
    co_return fault;
  }
  if (info.coloursUsed > 65536) co_return "the BMP declares more than 65536 colours";
  switch (info.compression) {
    case kRgb:
    case kBitFields:
    case kAlphaBitFields:
      break;
    case kRle8:
    case kRle4:
      if (info.bitsPerPixel != (info.compression == kRle8 ? 8u : 4u)) {
        co_return "the BMP's run-length coding does not fit its bit depth";
      }
      if (info.height < 0) co_return "a run-length coded BMP cannot be top row first";
      break;
    default:
      co_return "the BMP's compression is none the host takes";
  }
  co_await input.skip(info.maskBytes);
  co_return std::nullopt;
}

// Run-length coded pixels, pair by pair, to the end-of-bitmap escape.
WalkTask SkipRunLengths(WalkInput& input, std::uint32_t bitsPerPixel) {
  for (;;) {
    std::span<const std::uint8_t> pair = co_await input.bytes(2);
    if (pair[0] != 0) continue;  // a run
    switch (pair[1]) {
      case 0:  // end of line
        continue;
      case 1:  // end of bitmap
        co_return std::nullopt;
      case 2:  // move by (dx, dy)
        co_await input.skip(2);
        continue;
      default: {  // that many literal pixels, padded to a 16-bit boundary
        const std::uint64_t pixels = pair[1];
        const std::uint64_t bytes = bitsPerPixel == 8 ? pixels : (pixels + 1) / 2;
        co_await input.skip(bytes + (bytes & 1u));
      }
    }
  }
}

// The pixels, from where the walk stands.
WalkTask SkipPixels(WalkInput& input, const BitmapInfo& info) {
  if (info.compression == kRle8 || info.compression == kRle4) {
    co_return co_await SkipRunLengths(input, info.bitsPerPixel);
  }
  co_await input.skip(info.rowBytes() * info.rows());
  co_return std::nullopt;
}

}  // namespace

// File header, info header (any version) with its colour masks, the colour
// table up to where the pixels start, the pixels, and a V5 header's colour
// profile when it follows them. The file's own size may count up to 3 bytes
// of padding after that, as some writers add.
WalkTask WalkBmp(WalkInput& input) {
  std::span<const std::uint8_t> bytes = co_await input.bytes(18);
  if (bytes[0] != 'B' || bytes[1] != 'M') co_return "the BMP header is broken";
  const std::uint32_t fileSize = Le32(bytes, 2);
  const std::uint32_t pixelsAt = Le32(bytes, 10);
  BitmapInfo info;
  if (Fault fault = co_await ReadInfo(input, info, Le32(bytes, 14))) co_return fault;
  if (pixelsAt < input.position()) co_return "the BMP's pixels start inside its headers";
  const std::uint64_t table = pixelsAt - input.position();
  const bool profileBefore = info.profileSize != 0 && 14 + info.profileAt < pixelsAt;
  if (table > info.paletteBytes() + (profileBefore ? info.profileSize : 0)) {
    co_return "the BMP has more bytes before its pixels than its colour table needs";
  }
  co_await input.skip(table);
  if (Fault fault = co_await SkipPixels(input, info)) co_return fault;
  if (info.profileSize != 0 && !profileBefore) {
    const std::uint64_t profileAt = 14 + info.profileAt;
    if (profileAt < input.position() || profileAt - input.position() > 3) {
      co_return "the BMP's colour profile is not where its header says";
    }
    co_await input.skip(profileAt - input.position() + info.profileSize);
  }
  if (fileSize > input.position()) {
    if (fileSize - input.position() > 3) co_return "the BMP is shorter than its header says";
    co_await input.skip(fileSize - input.position());
  }
  co_return std::nullopt;
}

WalkTask WalkIconBitmap(WalkInput& input, std::uint32_t size, std::uint32_t headerSize) {
  const std::uint64_t start = input.position() - 4;
  BitmapInfo info;
  if (headerSize > size) co_return "an icon's bitmap is too short";
  if (Fault fault = co_await ReadInfo(input, info, headerSize)) co_return fault;
  if (info.compression != kRgb && info.compression != kBitFields) {
    co_return "an icon's bitmap is compressed";
  }
  // The height counts the colour rows and the mask's rows.
  const std::uint64_t rows = info.rows() / 2;
  const std::uint64_t colours = info.rowBytes() * rows;
  const std::uint64_t mask = (static_cast<std::uint64_t>(info.width) + 31) / 32 * 4 * rows;
  const std::uint64_t before = input.position() - start;
  const std::uint64_t rest = size - before;
  // The colour table may be shorter than the depth allows; the mask may be
  // left out of 32-bit pictures.
  if (rest < colours || rest > info.paletteBytes() + colours + mask) {
    co_return "an icon's bitmap does not fill the size its directory gives";
  }
  co_await input.skip(rest);
  co_return std::nullopt;
}

}  // namespace velmora::walk
