#include "tests/cli/terminal_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/file_bytes.h"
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

  // The child keeps only its copy of the terminal's other side, so the
  // end of the program shows here as the end of the terminal.
  fcntl(master.get(), F_SETFD, FD_CLOEXEC);
  fcntl(slave.get(), F_SETFD, FD_CLOEXEC);
  const pid_t pid = SpawnProgram(program, args, environment, outPath, slave.get());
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
  run.exitCode = ExitCodeOf(status);
  run.out = FileBytes(outPath);
  return run;
}

}  // namespace velmora::testing
