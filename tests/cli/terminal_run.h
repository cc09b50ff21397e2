#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_program.h"

namespace velmora::testing {

// Runs `program` as RunProgram does, but with its stderr on a pseudo
// terminal, as when a user runs it in a terminal; stdout stays a plain
// file. `err` holds what the terminal received.
ProgramRun RunWithTerminalStderr(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& environment);

}  // namespace velmora::testing
