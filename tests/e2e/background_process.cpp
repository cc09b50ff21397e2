#include "tests/e2e/background_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace velmora::testing {

BackgroundProcess::BackgroundProcess(const std::filesystem::path& program,
                                     const std::vector<std::string>& args,
                                     const std::vector<std::pair<std::string, std::string>>& environment,
                                     const std::filesystem::path& outFile) {
  std::vector<std::string> argvStrings{program.string()};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argvPointers;
  for (std::string& arg : argvStrings) argvPointers.push_back(arg.data());
  argvPointers.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A test that dies on the way must not leave its display server or the
    // program behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    execv(argvPointers[0], argvPointers.data());
    _exit(127);
  }
}

BackgroundProcess::~BackgroundProcess() {
  if (Poll()) return;
  // A polite end first, so that a display server removes its lock file.
  kill(pid_, SIGTERM);
  if (WaitForExit(5)) return;
  kill(pid_, SIGKILL);
  WaitForExit();
}

std::optional<int> BackgroundProcess::Poll() {
  if (exitCode_) return exitCode_;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exitCode_;
}

std::optional<int> BackgroundProcess::WaitForExit(int guardSeconds) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(guardSeconds);
  while (!Poll() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return exitCode_;
}

}  // namespace velmora::testing
