// PNG through libpng's simplified reading interface, which keeps its own
// setjmp frame inside libpng: nothing here is skipped by its error path.
#include <png.h>

#include <cstring>

#include "picture/pixel_budget.h"
#include "preview/format_decoders.h"

namespace velmora {

namespace {

// Owns the png_image's internal state; png_image_free is safe to call on an
// image that never started or already finished.
class PngImageHolder {
 public:
  PngImageHolder() {
    std::memset(&image_, 0, sizeof image_);
    image_.version = PNG_IMAGE_VERSION;
  }
  ~PngImageHolder() { png_image_free(&image_); }
  PngImageHolder(const PngImageHolder&) = delete;
  PngImageHolder& operator=(const PngImageHolder&) = delete;

  png_image* get() { return &image_; }

 private:
  png_image image_;
};

}  // namespace

std::optional<QImage> DecodePng(std::span<const std::uint8_t> bytes) {
  PngImageHolder holder;
  png_image* image = holder.get();
  if (!png_image_begin_read_from_memory(image, bytes.data(), bytes.size())) return std::nullopt;
  if (!PixelsFitBudget(image->width, image->height)) return std::nullopt;

  // BGRA in memory is Qt's native 32-bit layout. A picture without alpha
  // comes out with every alpha byte at 255, which is exactly RGB32, the
  // format Qt scales without a conversion pass.
  const bool opaque = (image->format & PNG_FORMAT_FLAG_ALPHA) == 0;
  image->format = PNG_FORMAT_BGRA;
  QImage pixels(static_cast<int>(image->width), static_cast<int>(image->height),
                opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
  if (pixels.isNull()) return std::nullopt;
  // The stride is counted in components, one byte each for 8-bit BGRA.
  const auto stride = static_cast<png_int_32>(pixels.bytesPerLine());
  if (!png_image_finish_read(image, nullptr, pixels.bits(), stride, nullptr)) return std::nullopt;
  return pixels;
}

}  // namespace velmora
