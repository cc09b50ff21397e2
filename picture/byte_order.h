#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora {

// Fixed-width integers read from a picture's header. The caller has checked
// that the bytes at `at` exist; these only assemble them.
inline std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8u));
}

inline std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return bytes[at] | (bytes[at + 1] << 8u) | (bytes[at + 2] << 16u) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24u);
}

inline std::uint32_t Be32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (static_cast<std::uint32_t>(bytes[at]) << 24u) | (bytes[at + 1] << 16u) |
         (bytes[at + 2] << 8u) | bytes[at + 3];
}

}  // namespace velmora
