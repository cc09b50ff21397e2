#include "host/sizes/reduced_picture.h"

#include <QTransform>
#include <algorithm>
#include <cmath>

#include "host/sizes/picture_encoders.h"
#include "picture/declared_size.h"
#include "picture/exif_orientation.h"
#include "picture/pixel_budget.h"
#include "preview/decode_picture.h"
#include "preview/shrink_for_box.h"

namespace velmora::host {

namespace {

constexpr int kJpegQuality = 85;
constexpr float kWebpQuality = 80;
// The box a picture whose size cannot be read from its headers (icons,
// PCX) is decoded into before it is reduced; the decoders' own budget
// bounds what they allocate.
constexpr int kUnknownSizeBox = 1 << 15;

ReducedPicture Refused(int status, std::string problem) {
  ReducedPicture reduced;
  reduced.status = status;
  reduced.problem = std::move(problem);
  return reduced;
}

// The asked size within `source`, proportions kept, never larger.
QSize TargetSize(QSize source, const SizeRequest& size) {
  double scale = 1.0;
  if (size.width) scale = std::min(scale, static_cast<double>(*size.width) / source.width());
  if (size.height) scale = std::min(scale, static_cast<double>(*size.height) / source.height());
  if (scale >= 1.0) return source;
  return QSize(std::max(1, static_cast<int>(std::lround(source.width() * scale))),
               std::max(1, static_cast<int>(std::lround(source.height() * scale))));
}

// Exif orientations 2 to 8: mirrored (before turning), turned clockwise,
// or both.
QImage Oriented(QImage image, int orientation) {
  const bool mirror = orientation == 2 || orientation == 4 || orientation == 5 || orientation == 7;
  int degrees = 0;
  if (orientation == 3 || orientation == 4) degrees = 180;
  // 5: mirrored, then a quarter turn anticlockwise; 7: clockwise.
  if (orientation == 6 || orientation == 7) degrees = 90;
  if (orientation == 5 || orientation == 8) degrees = 270;
  if (mirror) image = image.mirrored(true, false);
  if (degrees != 0) image = image.transformed(QTransform().rotate(degrees));
  return image;
}

bool HasTransparency(const QImage& image) {
  if (!image.hasAlphaChannel()) return false;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      if (qAlpha(row[x]) != 255) return true;
    }
  }
  return false;
}

}  // namespace

ReducedPicture MakeReducedPicture(std::span<const std::uint8_t> picture, const SizeRequest& asked,
                                  ReducedFormat format) {
  // The copy carries no Exif: its pixels are turned as the orientation
  // says, and the asked width and height are those of the turned picture.
  const int orientation = PictureOrientation(picture).value_or(1);
  const bool quarterTurn = orientation >= 5;
  SizeRequest size = asked;
  if (quarterTurn) std::swap(size.width, size.height);
  QImage image;
  if (const std::optional<DeclaredSize> declared = ReadDeclaredSize(picture)) {
    if (!PixelsFitBudget(declared->width, declared->height)) {
      return Refused(413, "the picture is too large to reduce");
    }
    const QSize target = TargetSize(
        QSize(static_cast<int>(declared->width), static_cast<int>(declared->height)), size);
    DecodedPicture decoded = DecodePicture(picture, target);
    if (decoded.empty()) return Refused(415, "the picture cannot be decoded");
    image = std::move(decoded.frames.front());
    // The decoders bound each side on its own; a frame smaller than the
    // declared screen (GIF) is brought to the proportions asked here.
    if (image.size() != target) {
      image = image.scaled(TargetSize(image.size(), size), Qt::KeepAspectRatio,
                           Qt::SmoothTransformation);
    }
  } else {
    DecodedPicture decoded = DecodePicture(picture, QSize(kUnknownSizeBox, kUnknownSizeBox));
    if (decoded.empty()) return Refused(415, "no reduced copies are made of this picture");
    const QImage& whole = decoded.frames.front();
    image = ShrinkForBox(whole, TargetSize(whole.size(), size));
  }
  if (image.isNull()) return Refused(415, "the picture cannot be decoded");
  image = Oriented(std::move(image), orientation);

  ReducedPicture reduced;
  std::optional<std::string> bytes;
  if (format == ReducedFormat::kWebp) {
    bytes = EncodeWebp(image, kWebpQuality);
    reduced.type = "image/webp";
  } else if (HasTransparency(image)) {
    bytes = EncodePng(image);
    reduced.type = "image/png";
  } else {
    bytes = EncodeJpeg(image, kJpegQuality);
    reduced.type = "image/jpeg";
  }
  if (!bytes) return Refused(500, "the reduced copy cannot be written");
  reduced.bytes = std::move(*bytes);
  return reduced;
}

}  // namespace velmora::host
