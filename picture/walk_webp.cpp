#include "picture/byte_order.h"
#include "picture/walk_formats.h"

namespace velmora::walk {

namespace {

std::string_view FourCc(std::span<const std::uint8_t> bytes, std::size_t at) {
  return {reinterpret_cast<const char*>(bytes.data() + at), 4};
}

std::uint32_t Le24(std::span<const std::uint8_t> bytes, std::size_t at) {
  return bytes[at] | (bytes[at + 1] << 8u) | (static_cast<std::uint32_t>(bytes[at + 2]) << 16u);
}

// The canvas or frame size that the first picture chunk declares.
WalkTask CheckPictureChunk(WalkInput& input, std::string_view kind, std::uint32_t size,
                           std::uint32_t& used) {
  if (kind == "VP8X") {
    if (size < 10) co_return "the WebP's VP8X chunk is too short";
    std::span<const std::uint8_t> bytes = co_await input.bytes(10);
    used = 10;
    co_return SizeFault("a WebP", Le24(bytes, 4) + 1ull, Le24(bytes, 7) + 1ull);
  }
  if (kind == "VP8L") {
    if (size < 5) co_return "the WebP's VP8L chunk is too short";
    std::span<const std::uint8_t> bytes = co_await input.bytes(5);
    used = 5;
    if (bytes[0] != 0x2F) co_return "the WebP's VP8L signature is broken";
    const std::uint32_t bits = Le32(bytes, 1);
    co_return SizeFault("a WebP", (bits & 0x3FFFu) + 1ull, ((bits >> 14) & 0x3FFFu) + 1ull);
  }
  if (kind == "VP8 ") {
    if (size < 10) co_return "the WebP's VP8 chunk is too short";
    std::span<const std::uint8_t> bytes = co_await input.bytes(10);
    used = 10;
    if (bytes[3] != 0x9D || bytes[4] != 0x01 || bytes[5] != 0x2A) {
      co_return "the WebP's VP8 start code is broken";
    }
    co_return SizeFault("a WebP", Le16(bytes, 6) & 0x3FFFu, Le16(bytes, 8) & 0x3FFFu);
  }
  co_return "a WebP must start with a VP8, VP8L or VP8X chunk";
}

}  // namespace

// The RIFF header, whose size must be the rest of the body to the byte, and
// the chunks (each padded to an even size) that fill it exactly. The first
// chunk is the picture (VP8, VP8L) or the extended header (VP8X), whose
// size is checked against the pixel budget.
WalkTask WalkWebp(WalkInput& input) {
  std::span<const std::uint8_t> bytes = co_await input.bytes(12);
  if (FourCc(bytes, 0) != "RIFF" || FourCc(bytes, 8) != "WEBP") {
    co_return "the WebP's RIFF header is broken";
  }
  const std::uint64_t end = 8ull + Le32(bytes, 4);
  bool first = true;
  while (input.position() < end) {
    if (end - input.position() < 8) co_return "the WebP's RIFF size ends inside a chunk";
    bytes = co_await input.bytes(8);
    const std::string kind(FourCc(bytes, 0));
    const std::uint32_t size = Le32(bytes, 4);
    const std::uint64_t padded = size + (size & 1ull);
    if (padded > end - input.position()) co_return "a WebP chunk runs past the RIFF size";
    std::uint32_t used = 0;
    if (first) {
      if (Fault fault = co_await CheckPictureChunk(input, kind, size, used)) co_return fault;
      first = false;
    }
    co_await input.skip(padded - used);
  }
  if (first) co_return "the WebP holds no chunk";
  co_return std::nullopt;
}

}  // namespace velmora::walk
