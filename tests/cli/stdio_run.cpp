#include "tests/cli/stdio_run.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include "tests/support/file_bytes.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "text/unique_fd.h"

namespace velmora::testing {

ProgramRun RunWithStdio(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& environment,
                        const Stdio& stdio) {
  ProgramRun run;
  TempDir scratch;
  const auto errPath = scratch.path() / "err";
  const auto outPath = stdio.outFile.value_or(scratch.path() / "out");
  const auto inPath =
      stdio.input ? std::filesystem::path(scratch.Write("in", *stdio.input)) : "/dev/null";

  UniqueFd in, terminal;
  if (stdio.inFromTerminal) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
    terminal = UniqueFd(master);
    in = UniqueFd(slave);
    fcntl(terminal.get(), F_SETFD, FD_CLOEXEC);
    fcntl(in.get(), F_SETFD, FD_CLOEXEC);
  } else {
    in = UniqueFd(open(inPath.c_str(), O_RDONLY | O_CLOEXEC));
  }
  UniqueFd err(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  UniqueFd out;
  if (stdio.outToClosedPipe) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return run;
    close(ends[0]);  // nobody will ever read
    out = UniqueFd(ends[1]);
  } else {
    out = UniqueFd(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  }
  if (!in || !err || !out) return run;

  // The program starts with SIGPIPE as a shell gives it: the default.
  const pid_t pid = SpawnWithStdio(program, args, environment,
                                   {in.get(), out.get(), err.get(), /*defaultSigpipe=*/true});
  if (pid < 0) return run;
  in = UniqueFd();
  out = UniqueFd();
  err = UniqueFd();
  run.exitCode = WaitForExit(pid);
  if (!stdio.outFile && !stdio.outToClosedPipe) run.out = FileBytes(outPath);
  run.err = FileBytes(errPath);
  return run;
}

}  // namespace velmora::testing
