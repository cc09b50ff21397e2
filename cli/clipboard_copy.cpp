#include "cli/clipboard_copy.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "text/unique_fd.h"

extern char** environ;

namespace velmora {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The first executable file named `program` in the folders of `path`;
// empty entries and relative folders are passed over, so that the current
// folder never supplies the tool.
std::string FindOnPath(const std::string& program, const std::string& path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    const std::string folder = path.substr(start, end - start);
    start = end + 1;
    if (folder.empty() || folder.front() != '/') continue;
    const std::string candidate = folder + "/" + program;
    struct stat status {};
    if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

// Owns the file actions of a spawn.
class SpawnActions final {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// The first line of what the tool wrote to its standard error, without
// control bytes, at most 200 bytes.
std::string FirstLine(int fd) {
  char buffer[256];
  const ssize_t got = pread(fd, buffer, sizeof buffer - 1, 0);
  if (got <= 0) return {};
  std::string line;
  for (ssize_t k = 0; k < got && buffer[k] != '\n' && line.size() < 200; ++k) {
    const unsigned char byte = static_cast<unsigned char>(buffer[k]);
    line += byte < 0x20 || byte == 0x7f ? ' ' : buffer[k];
  }
  return line;
}

std::string SystemWords(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

ClipboardSession ClipboardSession::FromEnvironment() {
  return {Environment("WAYLAND_DISPLAY"), Environment("DISPLAY"), Environment("PATH")};
}

ClipboardChoice ChooseClipboardTool(const ClipboardSession& session) {
  ClipboardChoice choice;
  if (session.waylandDisplay.empty() && session.display.empty()) {
    choice.problem =
        "--copy needs a desktop session, and neither WAYLAND_DISPLAY nor DISPLAY is set";
    return choice;
  }
  if (!session.waylandDisplay.empty()) {
    if (std::string wlCopy = FindOnPath("wl-copy", session.path); !wlCopy.empty()) {
      choice.tool = ClipboardTool{std::move(wlCopy), {}};
      return choice;
    }
  }
  if (!session.display.empty()) {
    if (std::string xclip = FindOnPath("xclip", session.path); !xclip.empty()) {
      choice.tool = ClipboardTool{std::move(xclip), {"-selection", "clipboard", "-in"}};
      return choice;
    }
  }
  if (!session.waylandDisplay.empty() && !session.display.empty()) {
    choice.problem =
        "--copy needs wl-copy (package wl-clipboard) or xclip (package xclip), "
        "and neither is on PATH";
  } else if (!session.waylandDisplay.empty()) {
    choice.problem =
        "--copy needs wl-copy (package wl-clipboard) on a Wayland session, "
        "and it is not on PATH";
  } else {
    choice.problem = "--copy needs xclip (package xclip) on an X session, and it is not on PATH";
  }
  return choice;
}

std::string CopyWithTool(const ClipboardTool& tool, std::string_view text) {
  const std::string name = tool.program.substr(tool.program.rfind('/') + 1);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return SystemWords("cannot start the clipboard tool", errno);
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  // The tool's words go to an anonymous file rather than a pipe: its
  // background copy keeps what it inherited open for as long as it serves
  // the clipboard, and a pipe would never reach its end. Its standard
  // output goes nowhere for the same reason: $(velmora-upload --copy ...)
  // would otherwise wait for the clipboard to change hands.
  UniqueFd words(memfd_create("velmora-clipboard-words", MFD_CLOEXEC));
  if (!words) return SystemWords("cannot start the clipboard tool", errno);

  SpawnActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), readEnd.get(), STDIN_FILENO);
  posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), words.get(), STDERR_FILENO);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(tool.program.c_str()));
  for (const std::string& argument : tool.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const int failed =
      posix_spawn(&child, tool.program.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (failed != 0) return SystemWords(("cannot run " + tool.program).c_str(), failed);
  readEnd.reset();

  // SIGPIPE is ignored by the program: a tool that ends early shows as
  // EPIPE here, and its own words say why.
  std::string writeProblem;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(writeEnd.get(), text.data() + done, text.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      writeProblem = SystemWords(("cannot hand the links to " + name).c_str(), errno);
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  writeEnd.reset();

  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return SystemWords(("cannot wait for " + name).c_str(), errno);
  }
  const std::string said = FirstLine(words.get());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && writeProblem.empty()) return {};
  // A tool that failed may have ended before it read the text (a broken
  // pipe here); its own end says more than the pipe's.
  const bool toolFailed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  std::string problem = toolFailed || writeProblem.empty() ? name + " failed" : writeProblem;
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    problem += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
  } else if (WIFSIGNALED(status)) {
    problem += " (ended by signal " + std::to_string(WTERMSIG(status)) + ")";
  }
  if (!said.empty()) problem += ": " + said;
  return problem;
}

}  // namespace velmora
