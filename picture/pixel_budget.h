#pragma once

#include <cstdint>

namespace velmora {

// A hostile file can declare a picture of any size in a few bytes; the
// decoders ask this before they allocate anything for the pixels.
inline constexpr std::uint64_t kMaxPixelBytes = 256ull * 1024 * 1024;

// Whether a picture of this size fits kMaxPixelBytes at four bytes a pixel.
bool PixelsFitBudget(std::uint64_t width, std::uint64_t height);

}  // namespace velmora
