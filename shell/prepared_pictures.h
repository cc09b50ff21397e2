#pragma once

#include <QImage>

#include "preview/decode_picture.h"

namespace velmora {

// Pixels of a picture decoded when the program was built, in the layout of
// a QImage of `format`.
struct PreparedPicture {
  int width;
  int height;
  int bytesPerLine;
  int format;  // a QImage::Format
  const unsigned char* bytes;
};

// The pictures the window shows from its first paint, decoded by the
// preview's decoders when building (prepare_picture.cpp), so that start-up
// neither decodes nor shrinks them, nor asks Qt's image plugins about them.
// The initial picture of the preview box, exactly as DecodePicture makes it
// for the box:
extern const PreparedPicture kInitialPreviewPixels;
// The window's icon, at its own size:
extern const PreparedPicture kWindowIconPixels;

// The picture as an image that shares the program's copy of the pixels.
QImage ImageOf(const PreparedPicture& prepared);

// The initial picture as the preview box takes it.
DecodedPicture InitialPreview();

}  // namespace velmora
