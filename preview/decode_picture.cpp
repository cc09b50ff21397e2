/*
 * Sniffs the format from the leading bytes and hands them to the matching decoder. Still pictures
 * come back as one optional image, shrunk to the box as a single frame. GIF comes back as frames
 * already shrunk. WebP, unknown bytes and any decoder refusal give an empty picture.
 */
#include "preview/decode_picture.h"

#include <optional>

#include "picture/picture_format.h"
#include "preview/format_decoders.h"
#include "preview/shrink_for_box.h"

namespace velmora {

namespace {

DecodedPicture Still(std::optional<QImage> image, QSize boxSize) {
  DecodedPicture picture;
  // A missing or null image leaves no frames, which callers read as nothing to show.
  if (!image || image->isNull()) return picture;
  picture.frames.push_back(ShrinkForBox(*image, boxSize));
  picture.delaysMs.push_back(0);
  return picture;
}

}  // namespace

DecodedPicture DecodePicture(std::span<const std::uint8_t> bytes, QSize boxSize) {
  switch (SniffPictureFormat(bytes)) {
    case PictureFormat::Jpeg: return Still(DecodeJpeg(bytes, boxSize), boxSize);
    case PictureFormat::Bmp: return Still(DecodeBmp(bytes), boxSize);
    case PictureFormat::Png: return Still(DecodePngForBox(bytes, boxSize), boxSize);
    case PictureFormat::Icon: return Still(DecodeIconDirectory(bytes, false), boxSize);
    case PictureFormat::Cursor: return Still(DecodeIconDirectory(bytes, true), boxSize);
    // GIF composes and shrinks each frame itself, so it skips Still.
    case PictureFormat::Gif: return DecodeGif(bytes, boxSize);
    case PictureFormat::Pcx8:
    case PictureFormat::Pcx1: return Still(DecodePcx(bytes), boxSize);
    // WebP is recognised only so that it is known not to be shown.
    case PictureFormat::Webp:
    case PictureFormat::Unknown: break;
  }
  return {};
}

}  // namespace velmora
