// The host walks every uploaded body with the picture walk, in whatever
// pieces the network delivers: any bytes must give a verdict, the same one
// however they are cut, and whole pictures must stay whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "picture/picture_walk.h"

namespace {

std::optional<std::string> WalkInPieces(std::span<const std::uint8_t> bytes, std::size_t piece) {
  velmora::PictureWalk walk;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    if (!walk.feed(bytes.subspan(at, std::min(piece, bytes.size() - at)))) break;
  }
  return walk.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::optional<std::string> whole = velmora::WalkPicture(bytes);
  // The piece size comes from the input itself, so the fuzzer explores cuts.
  const std::size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 61;
  if (WalkInPieces(bytes, piece) != whole) std::abort();
  if (WalkInPieces(bytes, 1) != whole) std::abort();
  return 0;
}
