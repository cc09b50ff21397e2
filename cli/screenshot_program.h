#pragma once

#include <string>

#include "text/text.h"

namespace velmora {

// A screenshot that `velmora --capture-to-stdout` took for the command line.
// The command line links no Qt, so the window's program takes the picture
// (through the desktop's screenshot portal, or on X11 by its own grab) and
// hands it over on a pipe.
struct TakenScreenshot {
  enum class Status { Taken, Cancelled, Failed };

  Status status = Status::Failed;
  ByteSet png;          // Taken: the picture, PNG bytes
  std::string problem;  // Failed: why, in English
};

// The window's program: $VELMORA_WINDOW_PROGRAM when set, else the
// `velmora` installed beside this program, else `velmora` on the PATH.
std::string WindowProgram();

// Runs `program --capture-to-stdout[=kind]` (kind: screen, window, area;
// empty for any) and waits for the user to pick.
TakenScreenshot TakeScreenshot(const std::string& program, const std::string& kind);

}  // namespace velmora
