#pragma once

#include <ctime>

#include "text/text.h"

namespace velmora {

// "screenshot-YYYYMMDD-HHMMSS.png" in the local time `when`: the name a
// captured picture is uploaded and listed under, by the window and the
// command line alike.
Text ScreenshotName(std::time_t when);

}  // namespace velmora
