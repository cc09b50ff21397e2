#pragma once

#include <cstdint>
#include <span>

namespace velmora {

// Decodes the LZW code stream of one GIF image (its data sub-blocks joined,
// without their length bytes) into `indices`, one palette index a pixel, in
// the order the rows are stored. False when a code is broken or the stream
// ends before every pixel has its index; codes past the last pixel are
// ignored, as browsers do.
bool DecodeGifLzw(std::span<const std::uint8_t> codes, int minimumCodeSize,
                  std::span<std::uint8_t> indices);

}  // namespace velmora
