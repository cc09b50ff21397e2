// A link that cannot be written is lost to whoever reads stdout: the run
// fails and says so on stderr, whether stdout is a full disk or a pipe
// whose reader has gone (which must not kill the program without a word).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "tests/cli/stdio_run.h"
#include "tests/support/http_message.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

struct SinkCase {
  const char* label;
  Stdio stdio;
  int error;  // errno of the failed write
};

void PrintTo(const SinkCase& c, std::ostream* out) { *out << c.label; }

class CliLostStdout : public ::testing::TestWithParam<SinkCase> {
 protected:
  std::string Picture(const std::string& name) {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    bytes += std::string(32, 'p');
    return files_.Write(name, bytes);
  }
  std::string Cause() const { return std::string(" (") + std::strerror(GetParam().error) + ")"; }
  TempDir files_;
};

TEST_P(CliLostStdout, EachLostLinkFailsTheRunAndIsNamed) {
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"abc.png"})")});
  const std::string first = Picture("a.png"), second = Picture("b.png");
  const ProgramRun run = RunWithStdio(
      VELMORA_UPLOAD_BINARY, {first, second},
      {{"VELMORA_UPLOAD_HOST", server.origin()}, {"VELMORA_PICTURE_HOST", "pictures.example"}},
      GetParam().stdio);
  EXPECT_EQ(run.exitCode, 1);
  const std::string lost = ": uploaded, but its link could not be written to standard output";
  EXPECT_EQ(run.err, "velmora-upload: " + first + lost + Cause() + "\n" +
                         "velmora-upload: " + second + lost + Cause() + "\n");
  EXPECT_EQ(server.requests().size(), 2u);  // both went up; only their links were lost
}

TEST_P(CliLostStdout, HelpAndVersionThatCannotBeWrittenFail) {
  for (const char* option : {"--help", "--version"}) {
    const ProgramRun run = RunWithStdio(VELMORA_UPLOAD_BINARY, {option}, {}, GetParam().stdio);
    EXPECT_EQ(run.exitCode, 1) << option;
    EXPECT_EQ(run.err, "velmora-upload: cannot write to standard output" + Cause() + "\n")
        << option;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sinks, CliLostStdout,
    ::testing::Values(SinkCase{"FullDisk", Stdio{std::nullopt, "/dev/full", false}, ENOSPC},
                      SinkCase{"ClosedPipe", Stdio{std::nullopt, std::nullopt, true}, EPIPE}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace velmora::testing
