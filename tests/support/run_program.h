#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

struct ProgramRun {
  int exitCode = -1;  // 128 + signal number when killed
  std::string out;
  std::string err;
};

// Runs `program` with `args` and the test's environment plus `environment`
// (NAME=value pairs that override), waits for it with a 60 s guard (a
// program still running then is killed), and returns what it printed.
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& environment = {});

// Starts `program` with `args` and the test's environment plus
// `environment`, stdin from /dev/null, stdout into the file `outFile` and
// stderr onto the descriptor `errFd`. Returns the child's pid, or -1.
pid_t SpawnProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& environment,
                   const std::filesystem::path& outFile, int errFd);

// The three standard descriptors of a program started by SpawnWithStdio,
// and whether SIGPIPE goes back to its default in it (as a shell starts
// programs) instead of what this process has.
struct ChildStdio {
  int in = -1;
  int out = -1;
  int err = -1;
  bool defaultSigpipe = false;
};

// Starts `program` with `args`, the test's environment plus `environment`,
// and `stdio` as its descriptors 0, 1 and 2. Returns the child's pid, or -1.
pid_t SpawnWithStdio(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& environment,
                     const ChildStdio& stdio);

// Waits for the child `pid` with the same 60 s guard (a child still running
// then is killed); its exit code as ExitCodeOf gives it.
int WaitForExit(pid_t pid);

// The exit code of a waitpid status: 128 + signal number when killed.
int ExitCodeOf(int status);

}  // namespace velmora::testing
