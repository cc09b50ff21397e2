#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace velmora {

struct DeclaredSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size a JPEG (its first frame header), PNG (IHDR), GIF (logical
// screen) or BMP declares, read from its headers without decoding, so that
// a picture too large to decode is known before anything is allocated for
// it. Nothing for other formats or headers that cannot be read.
std::optional<DeclaredSize> ReadDeclaredSize(std::span<const std::uint8_t> bytes);

}  // namespace velmora
