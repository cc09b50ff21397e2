// The scan filter of progressive JPEGs walks markers and entropy-coded data
// of hostile bytes: whatever they are, it ends with a copy no longer than
// them that closes with an end marker, or with nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "preview/jpeg_scan_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr int kLuma[] = {1};
  static constexpr int kAll[] = {0, 1, 2, 3};
  for (std::span<const int> drop : {std::span<const int>(kLuma), std::span<const int>(kAll)}) {
    const auto kept = velmora::WithoutAcScans(std::span<const std::uint8_t>(data, size), drop);
    if (!kept) continue;
    if (kept->size() > size || kept->size() < 4 || (*kept)[kept->size() - 2] != 0xFF ||
        kept->back() != 0xD9)
      std::abort();
  }
  return 0;
}
