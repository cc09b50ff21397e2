// PNG through libpng. A picture larger than the box is read row by row and
// averaged down to the box as the rows arrive, so that its full size is
// never held (a 12-megapixel PNG would take 48 MB, then a second pass to
// shrink). Interlaced pictures, whose rows come in seven passes, and those
// that fit the box are read whole through libpng's simplified interface,
// which keeps its own setjmp frame inside libpng.
#include <png.h>

#include <cstring>
#include <new>
#include <vector>

#include "picture/pixel_budget.h"
#include "preview/box_average.h"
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

namespace {

struct MemorySource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t wanted) {
  auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (wanted > source->size - source->position) png_error(png, "cut short");
  std::memcpy(out, source->data + source->position, wanted);
  source->position += wanted;
}

// libpng's own handlers print; the box stays quiet and refuses instead.
[[noreturn]] void JumpOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void IgnoreWarning(png_structp, png_const_charp) {}

class PngReadHolder {
 public:
  PngReadHolder()
      : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning)) {
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngReadHolder() {
    if (png_ != nullptr)
      png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
  }
  PngReadHolder(const PngReadHolder&) = delete;
  PngReadHolder& operator=(const PngReadHolder&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_;
  png_infop info_ = nullptr;
};

enum class RowPath { kDone, kFailed, kUseWhole };

// Everything the setjmp frame below touches lives outside it; the row
// buffer and the averager are made by a plain callback once the size is
// known, and stay out of the frame's reach.
struct PngRowJob {
  png_structp png;
  png_infop info;
  MemorySource* source;
  QSize boxSize;
  // Returns the row buffer for `width` BGRA pixels, or null when refused.
  std::uint8_t* (*prepare)(void* context, QSize size, bool alpha);
  void (*addRow)(void* context, const std::uint8_t* row);
  void* context;
};

// Owns nothing with a destructor: the longjmp lands here on any libpng error.
RowPath RunRowDecode(PngRowJob* job) {
  png_structp png = job->png;
  png_infop info = job->info;
  if (setjmp(png_jmpbuf(png))) return RowPath::kFailed;

  png_set_read_fn(png, job->source, ReadFromMemory);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!PixelsFitBudget(width, height)) return RowPath::kFailed;
  const bool fits = width <= static_cast<png_uint_32>(job->boxSize.width()) &&
                    height <= static_cast<png_uint_32>(job->boxSize.height());
  if (fits || png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) return RowPath::kUseWhole;

  // Every kind of PNG becomes 8-bit BGRA rows. As in Qt's reader, no gamma
  // correction is applied.
  const png_byte colourType = png_get_color_type(png, info);
  const bool alpha =
      (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);
  png_set_strip_16(png);
  if ((colourType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if (!alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != 4 * static_cast<png_size_t>(width)) return RowPath::kFailed;

  std::uint8_t* row =
      job->prepare(job->context, QSize(static_cast<int>(width), static_cast<int>(height)), alpha);
  if (row == nullptr) return RowPath::kFailed;
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(png, row, nullptr);
    job->addRow(job->context, row);
  }
  // The rest of the stream, up to its end chunk, is checked as well: a
  // picture cut short after its last row is still refused.
  png_read_end(png, nullptr);
  return RowPath::kDone;
}

struct RowProducts {
  QSize boxSize;
  std::vector<std::uint8_t> row;
  std::optional<BoxAverage> average;
};

std::uint8_t* PrepareRows(void* context, QSize size, bool alpha) {
  auto* products = static_cast<RowProducts*>(context);
  try {
    products->row.resize(4 * static_cast<std::size_t>(size.width()));
    products->average.emplace(size, size.boundedTo(products->boxSize), alpha);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return products->average->valid() ? products->row.data() : nullptr;
}

void AddRow(void* context, const std::uint8_t* row) {
  static_cast<RowProducts*>(context)->average->AddRow(row);
}

}  // namespace

std::optional<QImage> DecodePngForBox(std::span<const std::uint8_t> bytes, QSize boxSize) {
  RowPath path = RowPath::kFailed;
  RowProducts products{boxSize.expandedTo(QSize(1, 1)), {}, {}};
  {
    PngReadHolder holder;
    if (holder.info() == nullptr) return std::nullopt;
    MemorySource source{bytes.data(), bytes.size(), 0};
    PngRowJob job{holder.png(), holder.info(), &source,  products.boxSize,
                  PrepareRows,  AddRow,        &products};
    path = RunRowDecode(&job);
  }
  if (path == RowPath::kUseWhole) return DecodePng(bytes);
  if (path == RowPath::kFailed) return std::nullopt;
  QImage image = products.average->Take();
  if (image.isNull()) return std::nullopt;
  return image;
}

}  // namespace velmora
