#include "shell/prepared_pictures.h"

namespace velmora {

QImage ImageOf(const PreparedPicture& prepared) {
  // Read-only pixels: the image copies them only if someone writes to it.
  return QImage(prepared.bytes, prepared.width, prepared.height, prepared.bytesPerLine,
                static_cast<QImage::Format>(prepared.format));
}

DecodedPicture InitialPreview() {
  DecodedPicture picture;
  picture.frames.push_back(ImageOf(kInitialPreviewPixels));
  picture.delaysMs.push_back(0);
  return picture;
}

}  // namespace velmora
