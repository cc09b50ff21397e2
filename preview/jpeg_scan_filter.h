#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora {

// A progressive JPEG without the AC scans of the components whose ids are
// in `dropAcOf`: everything else (tables, DC scans, the other components'
// AC scans) is copied as it is. A decode that reduces those components to
// one pixel per block uses nothing but their DC coefficients, so it gives
// the same pixels from the copy at a fraction of the entropy decoding.
// Nothing when the stream is not laid out as expected, or does not end
// with its end marker: the caller then decodes the original, which refuses
// what is broken.
std::optional<std::vector<std::uint8_t>> WithoutAcScans(std::span<const std::uint8_t> jpeg,
                                                        std::span<const int> dropAcOf);

}  // namespace velmora
