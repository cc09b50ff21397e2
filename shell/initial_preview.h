#pragma once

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

// The initial picture of the preview box exactly as DecodePicture makes it
// for the box. prepare_initial_preview.cpp writes it when building
// (initial_preview_pixels.cpp), so that start-up neither decodes nor
// shrinks it before the first paint.
extern const PreparedPicture kInitialPreviewPixels;

// That picture, sharing the program's copy of the pixels.
DecodedPicture InitialPreview();

}  // namespace velmora
