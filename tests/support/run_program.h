#pragma once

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

}  // namespace velmora::testing
