#include "shell/capture_outcome.h"

namespace velmora {

std::optional<CaptureKind> ParseCaptureKind(std::string_view word) {
  if (word == "screen") return CaptureKind::Screen;
  if (word == "window") return CaptureKind::Window;
  if (word == "area") return CaptureKind::Area;
  return std::nullopt;
}

}  // namespace velmora
