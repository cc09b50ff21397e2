#include "tests/support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "text/unique_fd.h"

namespace velmora::testing {

pid_t SpawnWithStdio(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& environment,
                     const ChildStdio& stdio) {
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argvPointers;
  for (std::string& arg : argv) argvPointers.push_back(arg.data());
  argvPointers.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    if (stdio.defaultSigpipe) signal(SIGPIPE, SIG_DFL);
    dup2(stdio.in, 0);
    dup2(stdio.out, 1);
    dup2(stdio.err, 2);
    execv(argv[0].c_str(), argvPointers.data());
    _exit(127);
  }
  return pid;
}

pid_t SpawnProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& environment,
                   const std::filesystem::path& outFile, int errFd) {
  const UniqueFd out(open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  const UniqueFd in(open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!out || !in) return -1;
  return SpawnWithStdio(program, args, environment, {in.get(), out.get(), errFd});
}

int WaitForExit(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ExitCodeOf(status);
}

int ExitCodeOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& environment) {
  TempDir scratch;
  const auto outPath = scratch.path() / "out", errPath = scratch.path() / "err";
  ProgramRun run;
  pid_t pid = -1;
  {
    const UniqueFd err(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!err) return run;
    pid = SpawnProgram(program, args, environment, outPath, err.get());
  }
  if (pid < 0) return run;
  run.exitCode = WaitForExit(pid);
  run.out = FileBytes(outPath);
  run.err = FileBytes(errPath);
  return run;
}

}  // namespace velmora::testing
