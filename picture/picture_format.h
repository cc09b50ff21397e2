#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace velmora {

enum class PictureFormat {
  Unknown,
  Jpeg,
  Bmp,
  Png,
  Icon,
  Cursor,
  Gif,
  Pcx8,  // 8 bits per pixel
  Pcx1,  // 1 bit per pixel
  Webp,
};

// Recognises a picture by its first bytes. Fewer than 8 bytes are never
// recognised.
PictureFormat SniffPictureFormat(std::span<const std::uint8_t> bytes);

// File extension without the dot ("jpg", "png", ...), and the MIME type.
std::string_view ExtensionOf(PictureFormat format);
std::string_view MimeTypeOf(PictureFormat format);

}  // namespace velmora
