// velmora-upload --copy: the printed links also go to the desktop's
// clipboard, through xclip or wl-copy; without a display or a tool the run
// stops before anything is uploaded, and a tool that fails is a failed run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/clipboard_copy.h"
#include "cli/command_line.h"
#include "tests/support/host_process.h"
#include "tests/support/run_program.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

std::string PictureBytes(char seed) { return SamplePng(static_cast<unsigned char>(seed), 1024); }

std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

class CliCopy : public ::testing::Test {
 protected:
  Environment Hosts() const {
    return {{"VELMORA_UPLOAD_HOST", host_.uploadHost()},
            {"VELMORA_PICTURE_HOST", host_.pictureHost()},
            {"VELMORA_CA_FILE", host_.caFile().string()},
            {"VELMORA_NO_HISTORY", "1"}};
  }
  ProgramRun Run(const std::vector<std::string>& args, const Environment& session) {
    Environment environment = Hosts();
    environment.insert(environment.end(), session.begin(), session.end());
    return RunProgram(VELMORA_UPLOAD_BINARY, args, environment);
  }
  std::string Picture(const std::string& name, char seed) {
    return files_.Write(name, PictureBytes(seed));
  }

  HostProcess host_;
  TempDir files_;
  TempDir emptyPath_;
};

struct MissingCase {
  const char* name;
  const char* waylandDisplay;
  const char* display;
  bool toolsOnPath;  // false: PATH holds an empty folder
  const char* says;
};

class CliCopyMissing : public CliCopy, public ::testing::WithParamInterface<MissingCase> {};

// Said once, before anything is uploaded: nothing is printed, and the host
// stores nothing.
TEST_P(CliCopyMissing, StopsTheRunBeforeAnyUpload) {
  const MissingCase& c = GetParam();
  const ProgramRun run =
      Run({"--copy", Picture("a.png", 'a')},
          {{"WAYLAND_DISPLAY", c.waylandDisplay},
           {"DISPLAY", c.display},
           {"PATH", c.toolsOnPath ? Getenv("PATH") : emptyPath_.path().string()}});
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, std::string("velmora-upload: ") + c.says + "\n");
  EXPECT_EQ(host_.log().find("POST"), std::string::npos) << host_.log();
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, CliCopyMissing,
    ::testing::Values(
        MissingCase{
            "noDisplay", "", "", true,
            "--copy needs a desktop session, and neither WAYLAND_DISPLAY nor DISPLAY is set"},
        MissingCase{"noXclip", "", ":97", false,
                    "--copy needs xclip (package xclip) on an X session, and it is not on PATH"},
        MissingCase{"noWlCopy", "wayland-97", "", false,
                    "--copy needs wl-copy (package wl-clipboard) on a Wayland session, and it is "
                    "not on PATH"},
        MissingCase{"neither", "wayland-97", ":97", false,
                    "--copy needs wl-copy (package wl-clipboard) or xclip (package xclip), and "
                    "neither is on PATH"}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

// The real xclip, told of a display that is not there: the links are
// printed, but the run fails and says why in xclip's own words.
TEST_F(CliCopy, AToolThatFailsFailsTheRun) {
  if (ChooseClipboardTool({"", ":97", Getenv("PATH")}).tool == std::nullopt) {
    GTEST_SKIP() << "xclip is not installed";
  }
  const ProgramRun run = Run({"--copy", Picture("a.png", 'a')},
                             {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", "/nonexistent/display:0"}});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.out.rfind("https://" + host_.pictureHost() + "/large/", 0), 0u) << run.out;
  EXPECT_EQ(run.err.rfind("velmora-upload: the links could not be put on the clipboard: xclip "
                          "failed (exit status 1): ",
                          0),
            0u)
      << run.err;
  EXPECT_NE(run.err.find("display"), std::string::npos) << run.err;
}

// A batch without a link leaves the clipboard alone: no tool is run.
TEST_F(CliCopy, NoLinkRunsNoTool) {
  const std::string fake = emptyPath_.Write("xclip", "#!/bin/sh\necho ran >\"$0.ran\"\n");
  ASSERT_EQ(std::system(("chmod +x '" + fake + "'").c_str()), 0);
  const ProgramRun run =
      Run({"--copy", files_.path().string() + "/missing.png"},
          {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":97"}, {"PATH", emptyPath_.path().string()}});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(std::filesystem::exists(fake + ".ran"));
}

TEST(CliCopyOptions, CopyIsTakenWithUploadsOnly) {
  CommandLine line = ParseCommandLine({"--copy", "--format", "bbcode", "a.png"});
  EXPECT_EQ(line.task, CommandLine::Task::Upload);
  EXPECT_TRUE(line.copy);
  EXPECT_EQ(line.format, LinkFormat::BbCode);
  EXPECT_FALSE(ParseCommandLine({"a.png"}).copy);
  line = ParseCommandLine({"--history", "--copy"});
  EXPECT_EQ(line.task, CommandLine::Task::Refused);
  EXPECT_EQ(line.problem, "--history prints records, not links: --copy does not apply");
  EXPECT_EQ(ParseCommandLine({"--copy"}).task, CommandLine::Task::Refused);
  // After "--" it is a file's name.
  line = ParseCommandLine({"--", "--copy"});
  EXPECT_FALSE(line.copy);
  EXPECT_EQ(line.files, TextList{"--copy"});
}

// The tool: wl-copy on Wayland, else xclip on an X display, each only from
// an absolute folder of PATH.
TEST(CliCopyOptions, TheToolFollowsTheSession) {
  TempDir bin;
  for (const char* tool : {"xclip", "wl-copy"}) {
    const std::string path = bin.Write(tool, "#!/bin/sh\n");
    ASSERT_EQ(std::system(("chmod +x '" + path + "'").c_str()), 0);
  }
  const std::string folder = bin.path().string();
  const std::string xclip = folder + "/xclip";
  const std::string wlCopy = folder + "/wl-copy";
  EXPECT_EQ(ChooseClipboardTool({"wayland-0", ":0", folder}).tool->program, wlCopy);
  EXPECT_EQ(ChooseClipboardTool({"wayland-0", "", folder}).tool->program, wlCopy);
  const ClipboardChoice x = ChooseClipboardTool({"", ":0", "/nowhere::" + folder});
  ASSERT_TRUE(x.tool);
  EXPECT_EQ(x.tool->program, xclip);
  EXPECT_EQ(x.tool->arguments, (std::vector<std::string>{"-selection", "clipboard", "-in"}));
  // A relative folder never supplies the tool.
  EXPECT_FALSE(ChooseClipboardTool({"", ":0", "."}).tool);
}

// Through a real X server: another program reads the links back, and a
// command substitution around the run ends although xclip goes on serving
// them. Runs only on an X display (the cli_tests_x_copy CTest entry starts
// one); skipped elsewhere.
TEST_F(CliCopy, XClipboardHoldsThePrintedLinks) {
  if (Getenv("DISPLAY").empty() || !ChooseClipboardTool(ClipboardSession::FromEnvironment()).tool) {
    GTEST_SKIP() << "needs an X display and xclip";
  }
  const std::string a = Picture("a b.png", 'a');
  const std::string b = Picture("b.png", 'b');
  const ProgramRun shell = RunProgram(
      "/bin/sh",
      {"-c", "links=$(\"$0\" --copy --format markdown \"$1\" \"$2\") && printf '%s' \"$links\"",
       VELMORA_UPLOAD_BINARY, a, b},
      [&] {
        Environment environment = Hosts();
        environment.emplace_back("WAYLAND_DISPLAY", "");
        return environment;
      }());
  ASSERT_EQ(shell.exitCode, 0) << shell.err;
  const std::string prefix = "https://" + host_.pictureHost() + "/large/";
  ASSERT_EQ(shell.out.rfind("![a b.png](" + prefix, 0), 0u) << shell.out;
  const ProgramRun pasted = RunProgram("/usr/bin/xclip", {"-selection", "clipboard", "-o"});
  EXPECT_EQ(pasted.exitCode, 0) << pasted.err;
  EXPECT_EQ(pasted.out, shell.out);
  EXPECT_EQ(std::count(pasted.out.begin(), pasted.out.end(), '\n'), 1);
}

}  // namespace
}  // namespace velmora::testing
