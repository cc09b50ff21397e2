#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <QImage>
#include <QSize>

#include "preview/decode_picture.h"

namespace velmora {

// The decoders behind DecodePicture, one per format family. Each refuses
// truncated or hostile input by returning nothing, and checks the declared
// size against PixelsFitBudget before allocating pixels.

std::optional<QImage> DecodePng(std::span<const std::uint8_t> bytes);
// Shrunk to `boxSize` already where larger, averaged as the rows arrive.
std::optional<QImage> DecodePngForBox(std::span<const std::uint8_t> bytes, QSize boxSize);
// Decodes at the smallest DCT scale that still covers `boxSize`.
std::optional<QImage> DecodeJpeg(std::span<const std::uint8_t> bytes, QSize boxSize);
// Frames already composed (disposal applied) and shrunk for the box.
DecodedPicture DecodeGif(std::span<const std::uint8_t> bytes, QSize boxSize);
// 8 bits per pixel (palette or three planes) and 1 bit per pixel.
std::optional<QImage> DecodePcx(std::span<const std::uint8_t> bytes);
std::optional<QImage> DecodeBmp(std::span<const std::uint8_t> bytes);
// Windows icons and cursors: the largest picture of the directory.
std::optional<QImage> DecodeIconDirectory(std::span<const std::uint8_t> bytes, bool cursor);

}  // namespace velmora
