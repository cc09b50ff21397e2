// A host setting that cannot be right is one usage error naming the
// variable, said before anything is uploaded, not a transfer failure for
// each file in turn.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/http_message.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

struct SettingCase {
  const char* label;
  const char* variable;
  std::string value;
  std::string shown;  // the value as the message shows it
  std::string problem;
};

void PrintTo(const SettingCase& c, std::ostream* out) { *out << c.label; }

class CliHostSetting : public ::testing::TestWithParam<SettingCase> {};

TEST_P(CliHostSetting, IsOneUsageErrorBeforeAnyUpload) {
  const SettingCase& c = GetParam();
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"abc.png"})")});
  TempDir files;
  std::string picture("\x89PNG\r\n\x1a\n", 8);
  picture += std::string(32, 'p');
  const std::string first = files.Write("a.png", picture), second = files.Write("b.png", picture);
  std::vector<std::pair<std::string, std::string>> environment = {
      {"VELMORA_UPLOAD_HOST", server.origin()}, {"VELMORA_PICTURE_HOST", "pictures.example"}};
  for (auto& [name, value] : environment) {
    if (name == c.variable) value = c.value;
  }
  const ProgramRun run = RunProgram(VELMORA_UPLOAD_BINARY, {first, second}, environment);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "velmora-upload: " + std::string(c.variable) + "=" + c.shown +
                         " is not host[:port]: " + c.problem + "\n");
  EXPECT_EQ(server.connectionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CliHostSetting,
    ::testing::Values(
        SettingCase{"UploadPortOutOfRange", "VELMORA_UPLOAD_HOST", "127.0.0.1:99999",
                    "127.0.0.1:99999", "the port must be a number from 1 to 65535, not 99999"},
        SettingCase{"UploadSpaces", "VELMORA_UPLOAD_HOST", "up host:80", "up host:80",
                    "a host name holds only letters, digits, '-', '.' and '_', not a space"},
        SettingCase{"UploadPath", "VELMORA_UPLOAD_HOST", "/srv/velmora", "/srv/velmora",
                    "a path has no place in it ('/')"},
        SettingCase{"PicturePortOutOfRange", "VELMORA_PICTURE_HOST", "pictures.example:99999",
                    "pictures.example:99999",
                    "the port must be a number from 1 to 65535, not 99999"},
        SettingCase{"PictureSpaces", "VELMORA_PICTURE_HOST", "pictures example", "pictures example",
                    "a host name holds only letters, digits, '-', '.' and '_', not a space"},
        SettingCase{"PicturePath", "VELMORA_PICTURE_HOST", "pictures.example/large",
                    "pictures.example/large", "a path has no place in it ('/')"},
        SettingCase{"PictureLineBreak", "VELMORA_PICTURE_HOST", "p\x1b[2J\n", "p\\x1b[2J\\n",
                    "a host name holds only letters, digits, '-', '.' and '_', not '\\x1b'"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace velmora::testing
