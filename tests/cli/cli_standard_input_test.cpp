// `velmora-upload -` reads one picture from standard input, names it
// stdin-YYYYMMDD-HHMMSS with the extension of the format its bytes show,
// and refuses, by name, what is no picture.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/cli/stdio_run.h"
#include "tests/support/http_message.h"
#include "tests/support/loopback_port.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

class CliStandardInput : public ::testing::Test {
 protected:
  ProgramRun Upload(const std::vector<std::string>& args, const std::string& input) {
    return RunWithStdio(VELMORA_UPLOAD_BINARY, args,
                        {{"VELMORA_UPLOAD_HOST", server_.origin()},
                         {"VELMORA_PICTURE_HOST", "pictures.example"},
                         {"XDG_DATA_HOME", dataHome_.path().string()}},
                        Stdio{input, std::nullopt, false});
  }
  ProgramRun History() {
    return RunProgram(VELMORA_UPLOAD_BINARY, {"--history"},
                      {{"XDG_DATA_HOME", dataHome_.path().string()}});
  }
  std::string Picture() {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    return files_.Write("file.png", bytes + std::string(32, 'f'));
  }

  ScriptedServer server_{{HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"abc.png"})")}};
  TempDir dataHome_;
  TempDir files_;
};

struct FormatCase {
  const char* label;
  std::string bytes;
  std::string extension;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.label; }

class CliStandardInputFormat : public CliStandardInput,
                               public ::testing::WithParamInterface<FormatCase> {};

TEST_P(CliStandardInputFormat, IsPostedAsItIsAndNamedForItsFormat) {
  const ProgramRun run = Upload({"--format", "markdown", "-"}, GetParam().bytes);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::regex expected(R"(!\[stdin-\d{8}-\d{6}\.)" + GetParam().extension +
                            R"(\]\(https://pictures\.example/large/abc\.png\)\n)");
  EXPECT_TRUE(std::regex_match(run.out, expected)) << run.out;
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(BodyOf(server_.requests()[0]), GetParam().bytes);

  // The history has the name and no path: the picture had no file.
  const ProgramRun history = History();
  ASSERT_EQ(history.exitCode, 0) << history.err;
  const std::regex row(R"(\S+\tstdin-\d{8}-\d{6}\.)" + GetParam().extension + "\t\t" +
                       std::to_string(GetParam().bytes.size()) +
                       R"(\thttps://pictures\.example/large/abc\.png\n)");
  EXPECT_TRUE(std::regex_match(history.out, row)) << history.out;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CliStandardInputFormat,
    ::testing::Values(
        FormatCase{"Png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0'), "png"},
        FormatCase{"Jpeg", std::string("\xff\xd8\xff\xe0", 4) + std::string(100, 'j'), "jpg"},
        FormatCase{"Gif", "GIF89a" + std::string(100, 'g'), "gif"},
        FormatCase{"Bmp", "BM" + std::string(100, 'b'), "bmp"},
        FormatCase{"Webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + std::string(100, 'w'),
                   "webp"}),
    [](const auto& info) { return std::string(info.param.label); });

struct RefusalCase {
  const char* label;
  std::string bytes;
  std::string problem;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.label; }

class CliStandardInputRefusal : public CliStandardInput,
                                public ::testing::WithParamInterface<RefusalCase> {};

// The refusal is said where "-" stands; the file after it still goes up.
TEST_P(CliStandardInputRefusal, IsNamedAndTheRestGoUp) {
  const std::string file = Picture();
  const ProgramRun run = Upload({"-", file}, GetParam().bytes);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "https://pictures.example/large/abc.png\n");
  EXPECT_EQ(run.err, "velmora-upload: -: " + GetParam().problem + "\n");
  EXPECT_EQ(server_.requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CliStandardInputRefusal,
    ::testing::Values(RefusalCase{"Empty", "", "standard input is empty, not a picture"},
                      RefusalCase{"Text", "just some words, no picture\n",
                                  "standard input holds no picture (JPEG, PNG, GIF, BMP or WebP)"},
                      RefusalCase{"ShorterThanASignature", "\x89PNG",
                                  "standard input holds no picture (JPEG, PNG, GIF, BMP or WebP)"},
                      RefusalCase{
                          "Icon", std::string("\0\0\1\0\1\0", 6) + std::string(40, 'i'),
                          "standard input holds ICO, not a JPEG, PNG, GIF, BMP or WebP picture"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CliStandardInput, AFailedUploadNamesThePictureFromStandardInput) {
  const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(16, 'p');
  const ProgramRun run =
      RunWithStdio(VELMORA_UPLOAD_BINARY, {"-"},
                   {{"VELMORA_UPLOAD_HOST", "127.0.0.1:" + std::to_string(UnusedPort())},
                    {"VELMORA_PICTURE_HOST", "pictures.example"},
                    {"XDG_DATA_HOME", dataHome_.path().string()}},
                   Stdio{picture, std::nullopt, false});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(std::regex_search(
      run.err, std::regex(R"(^velmora-upload: stdin-\d{8}-\d{6}\.png: upload failed: )"
                          R"(connection refused)")))
      << run.err;
}

// A terminal is not read: nobody types a picture.
TEST_F(CliStandardInput, ATerminalIsRefusedUnread) {
  const std::string file = Picture();
  Stdio fromTerminal;
  fromTerminal.inFromTerminal = true;
  const ProgramRun run = RunWithStdio(VELMORA_UPLOAD_BINARY, {"-", file},
                                      {{"VELMORA_UPLOAD_HOST", server_.origin()},
                                       {"VELMORA_PICTURE_HOST", "pictures.example"},
                                       {"XDG_DATA_HOME", dataHome_.path().string()}},
                                      fromTerminal);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "https://pictures.example/large/abc.png\n");
  EXPECT_EQ(run.err,
            "velmora-upload: -: standard input is a terminal, not a picture (pipe one in: - < "
            "shot.png)\n");
}

TEST_F(CliStandardInput, IsReadOnlyOnce) {
  const ProgramRun run = Upload({"-", "-"}, std::string("\x89PNG\r\n\x1a\n", 8) + "more");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("velmora-upload: - (standard input) can be given only once\n", 0), 0u)
      << run.err;
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace velmora::testing
