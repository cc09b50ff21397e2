// Metadata removal walks the segments, chunks and blocks of hostile bytes:
// whatever they are, it either says why not or gives pieces that lie inside
// them, adds no more than an orientation block and a JFIF header, and gives
// a picture that a second pass leaves exactly as it is.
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
  std::size_t made = 0;
  for (const auto& piece : outcome.picture->pieces()) {
    if (piece.isRun()) {
      if (piece.offset > size || piece.size > size - piece.offset) std::abort();
    } else {
      made += piece.size;
    }
  }
  if (made > 64) std::abort();
  const velmora::ByteSet once = outcome.picture->assemble(bytes);
  const velmora::StripOutcome again = velmora::StripMetadata(once);
  if (!again.ok() || !again.picture->unchanged(once.size())) std::abort();
  return 0;
}
