#include "cli/screenshot_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "text/unique_fd.h"

extern char** environ;

namespace velmora {

namespace {

// The window program's exit statuses in its capture mode.
constexpr int kTaken = 0;
constexpr int kCancelled = 3;

TakenScreenshot Failed(std::string problem) {
  TakenScreenshot taken;
  taken.problem = std::move(problem);
  return taken;
}

// What the program said on a failure: its one line, without the line end.
std::string LineOf(const ByteSet& said) {
  std::string line(said.begin(), said.end());
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

std::string WindowProgram() {
  if (const char* given = std::getenv("VELMORA_WINDOW_PROGRAM"); given != nullptr && *given) {
    return given;
  }
  std::error_code failed;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (!failed) {
    const std::filesystem::path beside = self.parent_path() / "velmora";
    if (access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return "velmora";
}

TakenScreenshot TakeScreenshot(const std::string& program, const std::string& kind) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return Failed(std::string("no pipe: ") + std::strerror(errno));
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  std::string option = "--capture-to-stdout";
  if (!kind.empty()) option += "=" + kind;
  std::vector<char*> argv{const_cast<char*>(program.c_str()), option.data(), nullptr};
  pid_t child = -1;
  // A bare name is looked up on the PATH, a path is taken as it is.
  const int spawned =
      program.find('/') == std::string::npos
          ? posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ)
          : posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  writeEnd.reset();
  if (spawned != 0) {
    return Failed("cannot start " + program + " to take the screenshot: " + std::strerror(spawned) +
                  " (install velmora or set VELMORA_WINDOW_PROGRAM)");
  }

  ByteSet said;
  std::array<char, 64 * 1024> chunk;
  for (;;) {
    const ssize_t got = read(readEnd.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    said.insert(said.end(), chunk.begin(), chunk.begin() + got);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    return Failed(program + " ended by signal " + std::to_string(WTERMSIG(status)) +
                  " while taking the screenshot");
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == kTaken && !said.empty()) {
    TakenScreenshot taken;
    taken.status = TakenScreenshot::Status::Taken;
    taken.png = std::move(said);
    return taken;
  }
  if (code == kCancelled) {
    TakenScreenshot taken;
    taken.status = TakenScreenshot::Status::Cancelled;
    return taken;
  }
  const std::string line = LineOf(said);
  if (code == 127 && line.empty())
    return Failed("cannot start " + program + " to take the screenshot");
  return Failed(line.empty()
                    ? program + " took no screenshot (exit status " + std::to_string(code) + ")"
                    : line);
}

}  // namespace velmora
