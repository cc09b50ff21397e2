#include "shell/initial_preview.h"

namespace velmora {

DecodedPicture InitialPreview() {
  const PreparedPicture& prepared = kInitialPreviewPixels;
  // Read-only pixels: the image copies them only if someone writes to it.
  const QImage image(prepared.bytes, prepared.width, prepared.height, prepared.bytesPerLine,
                     static_cast<QImage::Format>(prepared.format));
  DecodedPicture picture;
  picture.frames.push_back(image);
  picture.delaysMs.push_back(0);
  return picture;
}

}  // namespace velmora
