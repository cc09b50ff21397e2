// velmora-upload's --format for each kind of link, and its progress bar:
// drawn on a terminal for a big picture, never when stderr is no terminal
// or the picture is small.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/terminal_run.h"
#include "tests/support/host_process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/sample_pictures.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// A whole PNG of `size` bytes whose bytes depend on the seed.
std::string PictureBytes(char seed, std::size_t size) {
  return SamplePng(static_cast<unsigned char>(seed), size);
}

class CliOutput : public ::testing::Test {
 protected:
  std::string File(const std::string& name, const std::string& bytes) {
    return files_.Write(name, bytes);
  }
  std::vector<std::pair<std::string, std::string>> Environment() const {
    return {{"VELMORA_UPLOAD_HOST", host_.uploadHost()},
            {"VELMORA_PICTURE_HOST", host_.pictureHost()},
            {"VELMORA_CA_FILE", host_.caFile().string()},
            {"VELMORA_NO_HISTORY", "1"}};
  }
  ProgramRun Run(const std::vector<std::string>& args) {
    return RunProgram(VELMORA_UPLOAD_BINARY, args, Environment());
  }
  std::string Prefix() const { return "https://" + host_.pictureHost() + "/large/"; }

  HostProcess host_;
  TempDir files_;
};

struct FormatCase {
  const char* name;
  std::vector<std::string> option;
  std::string before;  // the line up to the link
  std::string after;   // and after it
};
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class CliFormat : public CliOutput, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(CliFormat, EachLinkIsPrintedInTheFormat) {
  const std::string picture = File("海边 <1>.png", PictureBytes('f', 2048));
  std::vector<std::string> args = GetParam().option;
  args.push_back(picture);
  const ProgramRun run = Run(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(run.out.rfind(GetParam().before + Prefix(), 0), 0u) << run.out;
  const std::string tail = GetParam().after + "\n";
  ASSERT_GE(run.out.size(), tail.size());
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
  const std::string identifier =
      run.out.substr(GetParam().before.size() + Prefix().size(),
                     run.out.size() - GetParam().before.size() - Prefix().size() - tail.size());
  EXPECT_FALSE(identifier.empty());
  EXPECT_EQ(identifier.find_first_of("()[]<>\" \n"), std::string::npos) << identifier;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CliFormat,
    ::testing::Values(
        FormatCase{"NoneGiven", {}, "", ""}, FormatCase{"Url", {"--format", "url"}, "", ""},
        FormatCase{"Markdown", {"--format", "markdown"}, "![海边 \\<1\\>.png](", ")"},
        FormatCase{"Html", {"--format=HTML"}, "<img src=\"", "\" alt=\"海边 &lt;1&gt;.png\">"},
        FormatCase{"BbCode", {"--format", "bbcode"}, "[img]", "[/img]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliOutput, AnUnknownFormatIsRefused) {
  const ProgramRun run = Run({"--format", "rtf", File("a.png", PictureBytes('a', 100))});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("unknown format rtf (use url|markdown|html|bbcode)"), std::string::npos)
      << run.err;
  const ProgramRun missing = Run({"--format"});
  EXPECT_EQ(missing.exitCode, 2);
}

// Only failures would go to stderr: a big picture draws no bar into a
// file or a pipe.
TEST_F(CliOutput, NoProgressWhenStderrIsNoTerminal) {
  const ProgramRun run = Run({File("big.png", PictureBytes('b', 3 * 1024 * 1024))});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind(Prefix(), 0), 0u);
}

TEST_F(CliOutput, ATerminalGetsABarForABigPicture) {
  const ProgramRun run = RunWithTerminalStderr(
      VELMORA_UPLOAD_BINARY, {File("big.png", PictureBytes('c', 3 * 1024 * 1024))}, Environment());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.rfind(Prefix(), 0), 0u) << run.out;
  EXPECT_EQ(run.out.find('\r'), std::string::npos);  // stdout holds the link alone
  EXPECT_NE(run.err.find("\r100% [##############################] 3.0 / 3.0 MiB"),
            std::string::npos)
      << run.err;
  // The bar's line is cleared once the picture is up.
  EXPECT_EQ(run.err.substr(run.err.size() - 4), "\r\x1b[K");
}

TEST_F(CliOutput, ATerminalGetsNoBarForASmallPicture) {
  const ProgramRun run = RunWithTerminalStderr(
      VELMORA_UPLOAD_BINARY, {File("small.png", PictureBytes('d', 1024 * 1024))}, Environment());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace velmora::testing
