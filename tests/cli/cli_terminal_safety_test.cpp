// A file name is whatever bytes its owner chose. Whatever velmora-upload
// prints about it, a failure line on stderr or a formatted link on stdout,
// stays one line that cannot move the cursor or recolour the terminal:
// control bytes are written as --history writes them, and UTF-8 names pass
// as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/http_message.h"
#include "tests/support/loopback_port.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

std::string PictureBytes() {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  bytes += std::string(64, 'p');
  return bytes;
}

// Counts the bytes a terminal acts on instead of showing: every control
// byte but the line's closing "\n", and DEL.
std::size_t ControlBytes(const std::string& text) {
  std::size_t count = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto byte = static_cast<unsigned char>(text[k]);
    const bool closing = byte == '\n' && k + 1 == text.size();
    if ((byte < 0x20 || byte == 0x7F) && !closing) ++count;
  }
  return count;
}

struct NameCase {
  const char* label;
  std::string name;          // the file's name, a picture's ending included
  std::string escaped;       // as a failure line shows it
  std::string altText;       // as HTML's alt shows it
  std::string markdownText;  // as Markdown's text shows it, its own escapes added
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.label; }

class CliTerminalSafety : public ::testing::TestWithParam<NameCase> {
 protected:
  std::string Picture() const { return files_.Write(GetParam().name, PictureBytes()); }
  TempDir files_;
};

TEST_P(CliTerminalSafety, AFailureIsOneLineWithTheNameEscaped) {
  const std::string picture = Picture();
  const ProgramRun run =
      RunProgram(VELMORA_UPLOAD_BINARY, {picture},
                 {{"VELMORA_UPLOAD_HOST", "127.0.0.1:" + std::to_string(UnusedPort())},
                  {"VELMORA_PICTURE_HOST", "pictures.example"}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(ControlBytes(run.err), 0u) << run.err;
  const std::string expected = "velmora-upload: " + files_.path().string() + "/" +
                               GetParam().escaped + ": upload failed: connection refused";
  EXPECT_EQ(run.err.rfind(expected, 0), 0u) << run.err;
}

TEST_P(CliTerminalSafety, EveryFormatIsOneLineWithoutControlBytes) {
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"abc.png"})")});
  const std::string picture = Picture();
  const std::string link = "https://pictures.example/large/abc.png";
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"url", link},
      {"html", "<img src=\"" + link + "\" alt=\"" + GetParam().altText + "\">"},
      {"markdown", "![" + GetParam().markdownText + "](" + link + ")"},
      {"bbcode", "[img]" + link + "[/img]"},
  };
  // Twenty-one files give twenty-one lines in every format.
  std::vector<std::string> args = {"--format", ""};
  for (int k = 0; k < 21; ++k) args.push_back(picture);
  for (const auto& [format, line] : expected) {
    args[1] = format;
    const ProgramRun run = RunProgram(
        VELMORA_UPLOAD_BINARY, args,
        {{"VELMORA_UPLOAD_HOST", server.origin()}, {"VELMORA_PICTURE_HOST", "pictures.example"}});
    EXPECT_EQ(run.exitCode, 0) << format << ": " << run.err;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 21) << format;
    std::string lines;
    for (int k = 0; k < 21; ++k) lines += line + "\n";
    EXPECT_EQ(run.out, lines) << format;
    for (std::size_t start = 0; start < run.out.size();) {
      const std::size_t end = run.out.find('\n', start);
      EXPECT_EQ(ControlBytes(run.out.substr(start, end + 1 - start)), 0u) << format;
      start = end + 1;
    }
  }
}

// What is no picture, or no option, is named as escaped as a failure.
TEST(CliTerminalSafetyOfRefusals, NonPicturesAndUnknownOptionsAreNamedEscaped) {
  TempDir files;
  const std::string notes = files.Write("notes\n\x1b[2J.txt", "words");
  const ProgramRun refused =
      RunProgram(VELMORA_UPLOAD_BINARY, {notes}, {{"VELMORA_UPLOAD_HOST", "127.0.0.1:9"}});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.err, "velmora-upload: " + files.path().string() +
                             "/notes\\n\\x1b[2J.txt: not a picture (the name must end in .jpg, "
                             ".jpeg, .bmp, .png, .gif or .webp)\n");

  const ProgramRun unknown = RunProgram(VELMORA_UPLOAD_BINARY, {"--\x1b]0;owned\x07", "a.png"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.err.rfind("velmora-upload: unknown option --\\x1b]0;owned\\x07\nusage:", 0), 0u)
      << unknown.err;
  EXPECT_EQ(ControlBytes(unknown.err.substr(0, unknown.err.find('\n') + 1)), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CliTerminalSafety,
    ::testing::Values(
        NameCase{"LineFeed", "two\nlines.png", "two\\nlines.png", "two lines.png", "two lines.png"},
        NameCase{"CarriageReturn", "back\rover.png", "back\\rover.png", "back over.png",
                 "back over.png"},
        NameCase{"Colour", "\x1b[31mred.png", "\\x1b[31mred.png", "\\x1b[31mred.png",
                 "\\\\x1b\\[31mred.png"},
        NameCase{"Bell", "ring\x07.png", "ring\\x07.png", "ring\\x07.png", "ring\\\\x07.png"},
        NameCase{"Tab", "a\tb.png", "a\\tb.png", "a\\tb.png", "a\\\\tb.png"},
        NameCase{"Delete", "del\x7f.png", "del\\x7f.png", "del\\x7f.png", "del\\\\x7f.png"},
        NameCase{"Chinese", "\xe5\x9b\xbe\xe7\x89\x87.png", "\xe5\x9b\xbe\xe7\x89\x87.png",
                 "\xe5\x9b\xbe\xe7\x89\x87.png", "\xe5\x9b\xbe\xe7\x89\x87.png"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace velmora::testing
