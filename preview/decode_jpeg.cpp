// JPEG through libjpeg-turbo, decoded with DCT scaling straight to the
// smallest size that still covers the box: a 12-megapixel photo is never
// decoded at full size. Where that scale leaves a component one pixel per
// block, a progressive picture is decoded without that component's AC scans,
// which such a decode would read only to throw away.
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <new>
#include <optional>
#include <vector>

#include "picture/pixel_budget.h"
#include "preview/format_decoders.h"
#include "preview/jpeg_scan_filter.h"

namespace velmora {

namespace {

struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void JumpOnError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

// libjpeg pads a body that ends early with grey and only warns; a truncated
// download is refused instead, like any other broken picture. Other warnings
// would go to stderr; the box stays quiet.
void OnMessage(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) JumpOnError(info);
}

// The largest scale_num (over 8) that is not needed: the smallest that keeps
// both sides at least as large as the box, or full size for small pictures.
unsigned SmallestCoveringScale(unsigned width, unsigned height, QSize boxSize) {
  for (unsigned num = 1; num < 8; ++num) {
    const unsigned long scaledWidth = (static_cast<unsigned long>(width) * num + 7) / 8;
    const unsigned long scaledHeight = (static_cast<unsigned long>(height) * num + 7) / 8;
    if (scaledWidth >= static_cast<unsigned long>(boxSize.width()) &&
        scaledHeight >= static_cast<unsigned long>(boxSize.height()))
      return num;
  }
  return 8;
}

// Inverted CMYK as Adobe writes it, turned into BGRX in place.
void CmykRowToBgrx(std::uint8_t* row, unsigned width) {
  for (unsigned x = 0; x < width; ++x) {
    std::uint8_t* p = row + 4 * x;
    const unsigned c = p[0], m = p[1], y = p[2], k = p[3];
    p[0] = static_cast<std::uint8_t>(y * k / 255);
    p[1] = static_cast<std::uint8_t>(m * k / 255);
    p[2] = static_cast<std::uint8_t>(c * k / 255);
    p[3] = 0xFF;
  }
}

// BGRA rather than BGRX: only the A variant promises 0xFF in the spare byte.
void ChooseOutput(jpeg_decompress_struct* info, QSize boxSize) {
  const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  info->scale_num = SmallestCoveringScale(info->image_width, info->image_height, boxSize);
  info->scale_denom = 8;
  // The picture is shrunk to the box afterwards, which hides what smooth
  // chroma upsampling and the exact DCT would add; skipping them lets the
  // merged upsampler do colour conversion in the same pass.
  info->do_fancy_upsampling = FALSE;
  info->dct_method = JDCT_IFAST;
  jpeg_calc_output_dimensions(info);
}

// Everything the setjmp frame below touches lives here, outside it, so that
// a longjmp out of libjpeg skips no destructor. The pixels are allocated,
// and a lighter copy of a progressive stream made, by plain callbacks.
struct JpegJob {
  jpeg_decompress_struct* info;
  JpegErrorManager* errors;
  const std::uint8_t* data;
  unsigned long size;
  QSize boxSize;
  // Returns the first row of a 4-byte-per-pixel buffer and its stride, or
  // null when the size is refused.
  std::uint8_t* (*allocate)(void* context, unsigned width, unsigned height, std::size_t* stride);
  // Gives the stream without the AC scans of the listed components, or
  // false to keep decoding the original.
  bool (*withoutAcScans)(void* context, const int* componentIds, int count,
                         const std::uint8_t** data, unsigned long* size);
  void* context;
};

// Owns nothing with a destructor: the longjmp lands here on any libjpeg error.
bool RunJpegDecode(JpegJob* job) {
  jpeg_decompress_struct* info = job->info;
  if (setjmp(job->errors->jump)) return false;

  jpeg_mem_src(info, job->data, job->size);
  if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) return false;
  if (!PixelsFitBudget(info->image_width, info->image_height)) return false;

  ChooseOutput(info, job->boxSize);
  if (info->progressive_mode) {
    int dcOnly[MAX_COMPONENTS];
    int count = 0;
    for (int c = 0; c < info->num_components && c < MAX_COMPONENTS; ++c)
      if (info->comp_info[c].DCT_scaled_size == 1)
        dcOnly[count++] = info->comp_info[c].component_id;
    const std::uint8_t* lighter = nullptr;
    unsigned long lighterSize = 0;
    if (count > 0 && job->withoutAcScans(job->context, dcOnly, count, &lighter, &lighterSize)) {
      jpeg_abort_decompress(info);
      jpeg_mem_src(info, lighter, lighterSize);
      if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) return false;
      ChooseOutput(info, job->boxSize);
      // Smoothing would guess the missing AC coefficients from neighbouring
      // blocks and, in libjpeg-turbo, adjust their DC too; the whole stream
      // leaves nothing to guess, and neither may its lighter copy.
      info->do_block_smoothing = FALSE;
    }
  }
  const bool cmyk = info->out_color_space == JCS_CMYK;

  std::size_t stride = 0;
  std::uint8_t* pixels =
      job->allocate(job->context, info->output_width, info->output_height, &stride);
  if (pixels == nullptr) return false;

  jpeg_start_decompress(info);
  while (info->output_scanline < info->output_height) {
    std::uint8_t* row = pixels + stride * info->output_scanline;
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(info, rows, 1) != 1) return false;
    if (cmyk) CmykRowToBgrx(row, info->output_width);
  }
  jpeg_finish_decompress(info);
  return true;
}

class JpegDecompressHolder {
 public:
  explicit JpegDecompressHolder(JpegErrorManager& errors) {
    info_.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JumpOnError;
    errors.base.emit_message = OnMessage;
    jpeg_create_decompress(&info_);
  }
  ~JpegDecompressHolder() { jpeg_destroy_decompress(&info_); }
  JpegDecompressHolder(const JpegDecompressHolder&) = delete;
  JpegDecompressHolder& operator=(const JpegDecompressHolder&) = delete;

  jpeg_decompress_struct* get() { return &info_; }

 private:
  jpeg_decompress_struct info_{};
};

// What the callbacks make, owned outside the setjmp frame.
struct JpegProducts {
  std::span<const std::uint8_t> original;
  QImage image;
  std::optional<std::vector<std::uint8_t>> lighter;
};

std::uint8_t* AllocateImage(void* context, unsigned width, unsigned height, std::size_t* stride) {
  QImage& image = static_cast<JpegProducts*>(context)->image;
  if (!PixelsFitBudget(width, height)) return nullptr;
  image = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
  if (image.isNull()) return nullptr;
  *stride = static_cast<std::size_t>(image.bytesPerLine());
  return image.bits();
}

bool MakeLighter(void* context, const int* componentIds, int count, const std::uint8_t** data,
                 unsigned long* size) {
  auto* products = static_cast<JpegProducts*>(context);
  try {
    products->lighter = WithoutAcScans(products->original, std::span(componentIds, count));
  } catch (const std::bad_alloc&) {
    products->lighter.reset();
  }
  if (!products->lighter) return false;
  *data = products->lighter->data();
  *size = static_cast<unsigned long>(products->lighter->size());
  return true;
}

}  // namespace

std::optional<QImage> DecodeJpeg(std::span<const std::uint8_t> bytes, QSize boxSize) {
  JpegProducts products{bytes, {}, {}};
  JpegErrorManager errors{};
  JpegDecompressHolder holder(errors);
  JpegJob job{holder.get(), &errors,       bytes.data(), static_cast<unsigned long>(bytes.size()),
              boxSize,      AllocateImage, MakeLighter,  &products};
  if (!RunJpegDecode(&job) || products.image.isNull()) return std::nullopt;
  return std::move(products.image);
}

}  // namespace velmora
