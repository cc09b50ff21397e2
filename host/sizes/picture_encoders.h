#pragma once

#include <QImage>
#include <optional>
#include <string>

namespace velmora::host {

// Reduced copies written out: a photo as a baseline JPEG (libjpeg-turbo), a
// picture with transparency as a PNG (libpng), either as WebP (libwebp) for
// clients that take it. Nothing when the coder fails.
std::optional<std::string> EncodeJpeg(const QImage& image, int quality);
std::optional<std::string> EncodePng(const QImage& image);
std::optional<std::string> EncodeWebp(const QImage& image, float quality);

}  // namespace velmora::host
