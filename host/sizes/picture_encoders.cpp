#include "host/sizes/picture_encoders.h"

#include <png.h>
#include <webp/encode.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace velmora::host {

namespace {

// libjpeg reports errors by calling error_exit, which must not return: it
// jumps back into WriteJpeg's frame.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void JumpOut(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

// What the setjmp frame touches; it owns nothing with a destructor, so a
// jump out of libjpeg skips no clean-up.
struct JpegJob {
  const std::uint8_t* rgb;  // packed RGB rows
  int width, height, quality;
  unsigned char* out;
  unsigned long outSize;
};

bool WriteJpeg(JpegJob& job) {
  jpeg_compress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JumpOut;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &job.out, &job.outSize);
  info.image_width = static_cast<JDIMENSION>(job.width);
  info.image_height = static_cast<JDIMENSION>(job.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, job.quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(job.rgb + std::size_t{info.next_scanline} * job.width * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

std::optional<std::string> EncodeJpeg(const QImage& image, int quality) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  if (rgb.isNull()) return std::nullopt;
  // Rows of QImage are padded to four bytes; libjpeg wants them packed.
  std::vector<std::uint8_t> packed(std::size_t{3} * rgb.width() * rgb.height());
  for (int y = 0; y < rgb.height(); ++y) {
    std::copy_n(rgb.constScanLine(y), std::size_t{3} * rgb.width(),
                packed.data() + std::size_t{3} * rgb.width() * y);
  }
  JpegJob job{packed.data(), rgb.width(), rgb.height(), quality, nullptr, 0};
  const bool written = WriteJpeg(job);
  // jpeg_mem_dest's buffer is malloc'd and belongs to the caller.
  const std::unique_ptr<unsigned char, decltype(&std::free)> out(job.out, &std::free);
  if (!written || job.out == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(job.out), job.outSize);
}

std::optional<std::string> EncodePng(const QImage& image) {
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  if (rgba.isNull()) return std::nullopt;
  const auto describe = [&rgba] {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(rgba.width());
    png.height = static_cast<png_uint_32>(rgba.height());
    png.format = PNG_FORMAT_RGBA;
    return png;
  };
  // The stride counts components, which at 8 bits are bytes.
  const auto stride = static_cast<png_int_32>(rgba.bytesPerLine());
  // Asked once for the size, then written into a buffer of that size.
  png_alloc_size_t size = 0;
  png_image png = describe();
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgba.constBits(), stride, nullptr)) {
    png_image_free(&png);
    return std::nullopt;
  }
  std::string out(size, '\0');
  png = describe();
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, rgba.constBits(), stride, nullptr)) {
    png_image_free(&png);
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

std::optional<std::string> EncodeWebp(const QImage& image, float quality) {
  const bool alpha = image.hasAlphaChannel();
  const QImage pixels =
      image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  if (pixels.isNull()) return std::nullopt;
  std::uint8_t* out = nullptr;
  const std::size_t size =
      alpha ? WebPEncodeRGBA(pixels.constBits(), pixels.width(), pixels.height(),
                             static_cast<int>(pixels.bytesPerLine()), quality, &out)
            : WebPEncodeRGB(pixels.constBits(), pixels.width(), pixels.height(),
                            static_cast<int>(pixels.bytesPerLine()), quality, &out);
  const std::unique_ptr<std::uint8_t, decltype(&WebPFree)> owned(out, &WebPFree);
  if (size == 0 || out == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(out), size);
}

}  // namespace velmora::host
