// Metadata removal walks the segments, chunks and blocks of hostile bytes:
// whatever they are, it either says why not or gives pieces that lie inside
// them, makes no piece larger than an orientation block, grows the picture
// by no more than one such block (a JFIF header without its thumbnail is
// never longer than the one it replaces), and gives a picture that a
// second pass leaves exactly as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "picture/strip_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const velmora::StripOutcome outcome = velmora::StripMetadata(bytes);
  if (!outcome.ok()) {
    if (outcome.reason.empty()) std::abort();
    return 0;
  }
  // A PNG chunk (length, type, CRC) around the 26-byte TIFF structure; a
  // JPEG's APP1 (marker, length, "Exif\0\0") is two bytes shorter.
  constexpr std::size_t kLargestMade = 38;
  for (const auto& piece : outcome.picture->pieces()) {
    if (piece.isRun()) {
      if (piece.offset > size || piece.size > size - piece.offset) std::abort();
    } else if (piece.size > kLargestMade) {
      std::abort();
    }
  }
  const velmora::ByteSet once = outcome.picture->assemble(bytes);
  if (once.size() > size + kLargestMade) std::abort();
  const velmora::StripOutcome again = velmora::StripMetadata(once);
  if (!again.ok() || !again.picture->unchanged(once.size())) std::abort();
  return 0;
}
