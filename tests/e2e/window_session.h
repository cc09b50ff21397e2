#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/background_process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {

// An X display number with no server on it yet.
int FreeDisplayNumber();

// The real velmora on a private Xvfb, watched through its state file (a
// test hook), with a drag source in another process to drop files on it.
class WindowSession final {
 public:
  static constexpr int kScreenWidth = 1280;
  static constexpr int kScreenHeight = 1024;

  // Whether Xvfb and xdotool are there to run a session at all.
  static bool Available();

  // Starts Xvfb and velmora with `environment` added (the upload and
  // picture hosts, the trust file) and `arguments` on its command line;
  // throws when either does not come up.
  explicit WindowSession(const std::vector<std::pair<std::string, std::string>>& environment,
                         const std::vector<std::string>& arguments = {});
  ~WindowSession();
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;

  ProgramRun Xdotool(const std::vector<std::string>& args) const;
  ProgramRun Xprop(const std::vector<std::string>& args) const;
  // The id of the first visible window whose name matches; empty when none
  // appears within the guard.
  std::string WaitForWindow(const std::string& namePattern) const;
  // Drags `paths` from a source window into the link list and drops them;
  // returns what the source printed.
  std::string DragFiles(const std::vector<std::string>& paths);
  // What the window shows, as its state file has it.
  std::string State() const;
  // Polls the state file until `wanted` is in it; false at the guard.
  bool WaitForState(const std::string& wanted, int guardSeconds = 60) const;
  // The X display the session runs on, e.g. ":231".
  const std::string& Display() const { return display_; }
  // Everything velmora printed.
  std::string Log() const;

  const std::string& window() const { return window_; }
  // XDG_DATA_HOME of the program: its upload history is under it.
  const std::filesystem::path& dataHome() const { return dataHome_; }
  BackgroundProcess& program() { return *velmora_; }

 private:
  TempDir scratch_;
  std::string display_;
  std::unique_ptr<BackgroundProcess> xvfb_;
  std::unique_ptr<BackgroundProcess> velmora_;
  std::filesystem::path state_;
  std::filesystem::path dataHome_;
  std::string window_;
  int drags_ = 0;
};

}  // namespace velmora::testing
