#include "preview/jpeg_scan_filter.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kEndOfImage = 0xD9;

// Markers that stand alone, without a length: TEM and the restart markers.
bool StandsAlone(std::uint8_t marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// Where the entropy-coded data starting at `from` ends: at the next marker
// (an 0xFF neither stuffed with 0x00 nor starting a restart marker), or
// nothing when the bytes end first.
std::optional<std::size_t> EndOfEntropyData(std::span<const std::uint8_t> jpeg, std::size_t from) {
  for (std::size_t at = from; at + 1 < jpeg.size(); ++at) {
    if (jpeg[at] != 0xFF) continue;
    const std::uint8_t next = jpeg[at + 1];
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
      ++at;
      continue;
    }
    return at;
  }
  return std::nullopt;
}

// Whether the scan whose header is `segment` (from its 0xFF on) refines
// AC coefficients of a dropped component only.
bool IsDroppedAcScan(std::span<const std::uint8_t> segment, std::span<const int> dropAcOf) {
  if (segment.size() < 5) return false;
  const std::size_t count = segment[4];
  if (count != 1 || segment.size() < 5 + 2 * count + 3) return false;
  const int component = segment[5];
  const std::uint8_t spectralStart = segment[5 + 2 * count];
  return spectralStart > 0 &&
         std::find(dropAcOf.begin(), dropAcOf.end(), component) != dropAcOf.end();
}

}  // namespace

std::optional<std::vector<std::uint8_t>> WithoutAcScans(std::span<const std::uint8_t> jpeg,
                                                        std::span<const int> dropAcOf) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
  std::vector<std::uint8_t> kept;
  kept.reserve(jpeg.size() / 2);
  kept.insert(kept.end(), jpeg.begin(), jpeg.begin() + 2);
  std::size_t at = 2;
  while (at + 1 < jpeg.size()) {
    if (jpeg[at] != 0xFF) return std::nullopt;
    // Fill bytes may pad any marker.
    if (jpeg[at + 1] == 0xFF) {
      ++at;
      continue;
    }
    const std::uint8_t marker = jpeg[at + 1];
    if (marker == kEndOfImage) {
      kept.push_back(0xFF);
      kept.push_back(kEndOfImage);
      return kept;
    }
    if (StandsAlone(marker)) {
      kept.insert(kept.end(), jpeg.begin() + at, jpeg.begin() + at + 2);
      at += 2;
      continue;
    }
    if (at + 4 > jpeg.size()) return std::nullopt;
    const std::size_t length = (std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
    if (length < 2 || at + 2 + length > jpeg.size()) return std::nullopt;
    std::size_t end = at + 2 + length;
    bool keep = true;
    if (marker == kStartOfScan) {
      const std::optional<std::size_t> dataEnd = EndOfEntropyData(jpeg, end);
      if (!dataEnd) return std::nullopt;
      keep = !IsDroppedAcScan(jpeg.subspan(at, 2 + length), dropAcOf);
      end = *dataEnd;
    }
    if (keep) kept.insert(kept.end(), jpeg.begin() + at, jpeg.begin() + end);
    at = end;
  }
  return std::nullopt;
}

}  // namespace velmora
