// Every decoder of the preview box behind one entry: whatever the bytes, the
// decode ends with a picture or nothing, never a crash, a hang or an
// allocation past the pixel budget.
#include <cstddef>
#include <cstdint>
#include <span>

#include "preview/decode_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const velmora::DecodedPicture picture =
      velmora::DecodePicture(std::span<const std::uint8_t>(data, size), QSize(160, 128));
  // Touch the frames so that a bad one is noticed here, not later.
  for (const QImage& frame : picture.frames) (void)frame.pixel(0, 0);
  return 0;
}
