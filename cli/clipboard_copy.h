#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// velmora-upload has no toolkit of its own (it stays free of Qt), so the
// desktop's clipboard programs hold what --copy puts there: wl-copy on a
// Wayland session, xclip on X11. Each reads the text from its standard
// input and keeps serving it in the background after velmora-upload has
// ended, until something else is copied.
struct ClipboardTool {
  std::string program;  // the full path found on PATH
  std::vector<std::string> arguments;
};

// The tool for this session, or what is missing, in English.
struct ClipboardChoice {
  std::optional<ClipboardTool> tool;
  std::string problem;
};

// What the choice looks at: the session's variables and PATH. Empty
// values count as unset.
struct ClipboardSession {
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string display;         // DISPLAY
  std::string path;            // PATH

  static ClipboardSession FromEnvironment();
};

// wl-copy when the session has a Wayland display and wl-copy is on PATH,
// otherwise xclip when it has an X display (XWayland included) and xclip is
// on PATH; a problem naming what is missing when neither will do.
ClipboardChoice ChooseClipboardTool(const ClipboardSession& session);

// Runs the tool with `text` on its standard input and waits for it to take
// the text (the tool's own background copy, which goes on serving it, is
// not waited for). Empty when the text is on the clipboard; otherwise why
// not, in English, with the tool's own words when it said any.
std::string CopyWithTool(const ClipboardTool& tool, std::string_view text);

}  // namespace velmora
