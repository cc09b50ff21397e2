#include "picture/pixel_budget.h"
#include "picture/walk_formats.h"

namespace velmora::walk {

Fault SizeFault(std::string_view format, std::uint64_t width, std::uint64_t height) {
  if (PixelsFitBudget(width, height)) return std::nullopt;
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width == 0 || height == 0) return std::string(format) + " declares no pixels (" + size + ")";
  return std::string(format) + " of " + size + " pixels is larger than pictures may be";
}

}  // namespace velmora::walk
