#pragma once

namespace velmora {

// `velmora --capture-to-stdout[=screen|window|area]`: takes one screenshot
// as the window's "截图上传" would, with no window of its own, and hands it
// to whoever started the program. This is how velmora-upload --capture,
// which links no Qt, takes its picture.
//
// Exit status and standard output:
//   kCaptureTaken      the picture, PNG bytes
//   kCaptureFailed     why not, one line in English
//   kCaptureCancelled  nothing: the user cancelled
//   kCaptureBadUsage   what was wrong with the arguments, one line
inline constexpr const char* kCaptureModeOption = "--capture-to-stdout";
inline constexpr int kCaptureTaken = 0;
inline constexpr int kCaptureFailed = 1;
inline constexpr int kCaptureBadUsage = 2;
inline constexpr int kCaptureCancelled = 3;

// Whether the first argument asks for the capture mode.
bool CaptureModeAsked(int argc, char** argv);

// Runs it; returns the exit status.
int RunCaptureMode(int argc, char** argv);

}  // namespace velmora
