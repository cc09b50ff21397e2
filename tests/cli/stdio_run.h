#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_program.h"

namespace velmora::testing {

// Where a program run by RunWithStdio reads and writes.
struct Stdio {
  // Its standard input holds these bytes (a file); none: /dev/null.
  std::optional<std::string> input;
  // Its standard output is this file (/dev/full, say) instead of one that is
  // read back into ProgramRun::out.
  std::optional<std::filesystem::path> outFile;
  // Its standard output is a pipe whose reading end is already closed.
  bool outToClosedPipe = false;
  // Its standard input is a terminal that nobody types on (`input` unused).
  bool inFromTerminal = false;
};

// Runs `program` as RunProgram does (the test's environment plus
// `environment`, a 60 s guard), with stdin and stdout as `stdio` says.
ProgramRun RunWithStdio(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& environment,
                        const Stdio& stdio);

}  // namespace velmora::testing
