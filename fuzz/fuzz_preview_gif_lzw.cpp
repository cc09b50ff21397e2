// The LZW decoder of GIF frames on hostile codes: the first byte picks the
// minimum code size, the next two the pixel count, the rest are the codes.
// It ends with true or false, never writing past the pixels it was given.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "preview/gif_lzw.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int minimumCodeSize = data[0] % 10;
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(data[1]) << 8 | data[2]);
  velmora::DecodeGifLzw(std::span<const std::uint8_t>(data + 3, size - 3), minimumCodeSize,
                        indices);
  return 0;
}
