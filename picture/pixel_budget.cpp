#include "picture/pixel_budget.h"

namespace velmora {

bool PixelsFitBudget(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return false;
  // Both sides come from at most 32-bit fields, so the product cannot wrap.
  if (width > 0xFFFFFFFFull || height > 0xFFFFFFFFull) return false;
  return width * height * 4 <= kMaxPixelBytes;
}

}  // namespace velmora
