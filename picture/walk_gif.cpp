#include "picture/byte_order.h"
#include "picture/walk_formats.h"

namespace velmora::walk {

namespace {

std::uint64_t ColourTableBytes(std::uint8_t flags) { return 3u << ((flags & 7u) + 1u); }

}  // namespace

// Header and logical screen (with its colour table), then extensions and
// images (descriptor, colour table, LZW code size, data sub-blocks) in any
// number, until the trailer 0x3B.
WalkTask WalkGif(WalkInput& input) {
  std::span<const std::uint8_t> bytes = co_await input.bytes(13);
  const std::string_view version(reinterpret_cast<const char*>(bytes.data()), 6);
  if (version != "GIF87a" && version != "GIF89a") co_return "the GIF header is broken";
  const std::uint16_t screenWidth = Le16(bytes, 6);
  const std::uint16_t screenHeight = Le16(bytes, 8);
  // A screen of 0 x 0 takes its size from the images, as browsers do.
  if (screenWidth != 0 || screenHeight != 0) {
    if (Fault fault = SizeFault("a GIF", screenWidth, screenHeight)) co_return fault;
  }
  if (bytes[10] & 0x80u) co_await input.skip(ColourTableBytes(bytes[10]));
  bool sawImage = false;
  for (;;) {
    const std::uint8_t introducer = (co_await input.bytes(1))[0];
    if (introducer == 0x3B) {
      if (!sawImage) co_return "the GIF has no image";
      co_return std::nullopt;
    }
    if (introducer == 0x21) {
      co_await input.skip(1);  // the label
      co_await input.subBlocks();
      continue;
    }
    if (introducer != 0x2C) co_return "the GIF has a block of unknown kind";
    bytes = co_await input.bytes(9);
    const std::uint16_t width = Le16(bytes, 4);
    const std::uint16_t height = Le16(bytes, 6);
    const std::uint8_t flags = bytes[8];
    // Empty frames occur in optimised animations and are harmless.
    if (width != 0 && height != 0) {
      if (Fault fault = SizeFault("a GIF frame", width, height)) co_return fault;
    }
    if (flags & 0x80u) co_await input.skip(ColourTableBytes(flags));
    const std::uint8_t codeSize = (co_await input.bytes(1))[0];
    if (codeSize < 1 || codeSize > 11) co_return "a GIF image has an invalid LZW code size";
    co_await input.subBlocks();
    sawImage = true;
  }
}

}  // namespace velmora::walk
