#include "tests/e2e/window_session.h"
#include "tests/support/file_bytes.h"
#include "tests/support/poll_until.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace velmora::testing {

namespace {

namespace fs = std::filesystem;

const char* const kXvfb = "/usr/bin/Xvfb";
const char* const kXdotool = "/usr/bin/xdotool";
const char* const kXprop = "/usr/bin/xprop";

}  // namespace

int FreeDisplayNumber() {
  for (int number = 200 + static_cast<int>(getpid() % 300);; ++number) {
    if (!fs::exists("/tmp/.X" + std::to_string(number) + "-lock") &&
        !fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
      return number;
    }
  }
}

bool WindowSession::Available() {
  return fs::exists(kXvfb) && fs::exists(kXdotool) && fs::exists(kXprop);
}

WindowSession::WindowSession(const std::vector<std::pair<std::string, std::string>>& environment,
                             const std::vector<std::string>& arguments) {
  display_ = ":" + std::to_string(FreeDisplayNumber());
  xvfb_ = std::make_unique<BackgroundProcess>(
      kXvfb,
      std::vector<std::string>{display_, "-noreset", "-nolisten", "tcp", "-screen", "0",
                               std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) +
                                   "x24"},
      std::vector<std::pair<std::string, std::string>>{}, scratch_.path() / "xvfb.log");
  if (!PollUntil([&] { return Xdotool({"getmouselocation"}).exitCode == 0; })) {
    throw std::runtime_error("Xvfb did not start: " + FileBytes(scratch_.path() / "xvfb.log"));
  }
  fs::create_directories(scratch_.path() / "runtime");
  fs::permissions(scratch_.path() / "runtime", fs::perms::owner_all);
  state_ = scratch_.path() / "state.txt";
  // The window records its uploads in a history of the session's own, and
  // finds no desktop to notify: nothing reaches the user's own.
  dataHome_ = scratch_.path() / "data";
  std::vector<std::pair<std::string, std::string>> env{
      {"DISPLAY", display_},
      {"QT_QPA_PLATFORM", "xcb"},
      {"XDG_RUNTIME_DIR", (scratch_.path() / "runtime").string()},
      {"XDG_DATA_HOME", dataHome_.string()},
      {"XDG_CONFIG_HOME", (scratch_.path() / "config").string()},
      // The window speaks the design's Chinese, which the tests read back,
      // whatever the locale of whoever runs them.
      {"LC_ALL", "C.UTF-8"},
      {"LANGUAGE", ""},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (scratch_.path() / "no-bus").string()},
      {"VELMORA_STATE_FILE", state_.string()}};
  env.insert(env.end(), environment.begin(), environment.end());
  velmora_ = std::make_unique<BackgroundProcess>(VELMORA_BINARY, arguments, env,
                                                 scratch_.path() / "velmora.log");
  window_ = WaitForWindow("^Velmora  By:Dunwell$");
  if (window_.empty()) throw std::runtime_error("no window: " + Log());
  if (!PollUntil([&] { return !State().empty(); })) throw std::runtime_error("no state: " + Log());
}

WindowSession::~WindowSession() = default;

ProgramRun WindowSession::Xdotool(const std::vector<std::string>& args) const {
  return RunProgram(kXdotool, args, {{"DISPLAY", display_}});
}

ProgramRun WindowSession::Xprop(const std::vector<std::string>& args) const {
  return RunProgram(kXprop, args, {{"DISPLAY", display_}});
}

std::string WindowSession::WaitForWindow(const std::string& namePattern) const {
  std::string id;
  PollUntil([&] {
    const ProgramRun found = Xdotool({"search", "--onlyvisible", "--name", namePattern});
    id = found.out.substr(0, found.out.find('\n'));
    return found.exitCode == 0 && !id.empty();
  });
  return id;
}

std::string WindowSession::DragFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> args{"20", "20", "--files"};
  args.insert(args.end(), paths.begin(), paths.end());
  const fs::path log = scratch_.path() / ("source" + std::to_string(++drags_) + ".log");
  BackgroundProcess source(VELMORA_DRAG_SOURCE_BINARY, args,
                           {{"DISPLAY", display_},
                            {"QT_QPA_PLATFORM", "xcb"},
                            {"XDG_RUNTIME_DIR", (scratch_.path() / "runtime").string()}},
                           log);
  if (WaitForWindow("^velmora drag source$").empty()) return "no source window: " + FileBytes(log);
  // The window is centred; its link list starts 248, 8 into it.
  const int targetX = (kScreenWidth - 738) / 2 + 248 + 200;
  const int targetY = (kScreenHeight - 430) / 2 + 8 + 150;
  std::vector<std::string> gesture{"mousemove", "120", "120", "sleep", "0.2", "mousedown", "1"};
  for (int step = 1; step <= 8; ++step) {
    gesture.insert(gesture.end(), {"sleep", "0.05", "mousemove",
                                   std::to_string(120 + (targetX - 120) * step / 8),
                                   std::to_string(120 + (targetY - 120) * step / 8)});
  }
  gesture.insert(gesture.end(), {"sleep", "0.1", "mousemove", std::to_string(targetX + 3),
                                 std::to_string(targetY + 3), "sleep", "0.2", "mouseup", "1"});
  const ProgramRun moved = Xdotool(gesture);
  if (moved.exitCode != 0) return "xdotool failed: " + moved.err;
  if (!source.WaitForExit()) return "the drag did not end";
  return FileBytes(log);
}

std::string WindowSession::State() const { return FileBytes(state_); }

bool WindowSession::WaitForState(const std::string& wanted, int guardSeconds) const {
  return PollUntil([&] { return State().find(wanted) != std::string::npos; },
                   std::chrono::seconds(guardSeconds));
}

std::string WindowSession::Log() const { return FileBytes(scratch_.path() / "velmora.log"); }

}  // namespace velmora::testing
