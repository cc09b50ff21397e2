#include "picture/byte_order.h"
#include "picture/walk_formats.h"

namespace velmora::walk {

// The 128-byte header, the run-length coded planes of every row, and after
// 8-bit pictures of one plane the 0x0C byte and 256-colour palette.
WalkTask WalkPcx(WalkInput& input) {
  std::span<const std::uint8_t> bytes = co_await input.bytes(128);
  if (bytes[0] != 0x0A || bytes[2] != 1) co_return "the PCX header is broken";
  const std::uint8_t bits = bytes[3];
  const std::uint16_t left = Le16(bytes, 4), top = Le16(bytes, 6);
  const std::uint16_t right = Le16(bytes, 8), bottom = Le16(bytes, 10);
  const std::uint8_t planes = bytes[65];
  const std::uint16_t lineBytes = Le16(bytes, 66);
  if (right < left || bottom < top) co_return "the PCX declares no pixels";
  const std::uint64_t width = right - left + 1u, height = bottom - top + 1u;
  if (Fault fault = SizeFault("a PCX", width, height)) co_return fault;
  if ((bits != 1 && bits != 8) || planes < 1 || planes > 4) {
    co_return "the PCX has a layout the host does not take";
  }
  if (lineBytes < (width * bits + 7) / 8) co_return "the PCX's rows are shorter than its width";
  const std::uint64_t total = std::uint64_t{lineBytes} * planes * height;
  std::uint64_t decoded = 0;
  while (decoded < total) {
    const std::uint8_t code = (co_await input.bytes(1))[0];
    if ((code & 0xC0u) == 0xC0u) {
      decoded += code & 0x3Fu;
      co_await input.skip(1);
    } else {
      ++decoded;
    }
  }
  if (decoded != total) co_return "the PCX's last run goes past its pixels";
  if (bits == 8 && planes == 1) {
    if ((co_await input.bytes(1))[0] != 0x0C) co_return "the PCX's palette is missing";
    co_await input.skip(768);
  }
  co_return std::nullopt;
}

}  // namespace velmora::walk
