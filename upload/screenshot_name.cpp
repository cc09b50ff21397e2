#include "upload/screenshot_name.h"

#include <string>

namespace velmora {

Text ScreenshotName(std::time_t when) {
  std::tm local{};
  char stamp[32] = "00000000-000000";
  if (localtime_r(&when, &local) != nullptr) {
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  }
  return Text("screenshot-" + std::string(stamp) + ".png");
}

}  // namespace velmora
