#pragma once

#include <QString>

#include "shell/capture_outcome.h"

namespace velmora {

// Why a capture failed, in the window's language (window_design.h).
QString CaptureProblemForWindow(const CaptureOutcome& outcome);

// The same in English, for velmora-upload --capture, which prints it.
QString CaptureProblemInEnglish(const CaptureOutcome& outcome);

}  // namespace velmora
