#include "tests/cli/terminal_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "text/unique_fd.h"

namespace velmora::testing {

ProgramRun RunWithTerminalStderr(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& environment) {
  ProgramRun run;
  TempDir scratch;
  const auto outPath = scratch.path() / "out";
  int masterFd = -1, slaveFd = -1;
  if (openpty(&masterFd, &slaveFd, nullptr, nullptr, nullptr) != 0) return run;
  UniqueFd master(masterFd), slave(slaveFd);

  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argvPointers;
  for (std::string& arg : argv) argvPointers.push_back(arg.data());
  argvPointers.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(slave.get(), 2);
    close(master.get());
    execv(argv[0].c_str(), argvPointers.data());
    _exit(127);
  }
  if (pid < 0) return run;
  slave.reset();

  // The terminal must be read while the program writes, or it would block
  // once the terminal's buffer is full. Its end shows as EIO once the
  // program, the last holder of the other side, has gone.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    pollfd ready{master.get(), POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t got = read(master.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    run.err.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(outPath, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  run.out = bytes.str();
  return run;
}

}  // namespace velmora::testing
