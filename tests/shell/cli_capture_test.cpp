// velmora-upload --capture: the command line links no Qt, so the window's
// program takes the screenshot (velmora --capture-to-stdout) and hands it
// over. Here through the screenshot portal, scripted on a private bus (a
// mock: no real portal backend can run on these machines, see
// scripted_portal.h), uploading to the real host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QUrl>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "http/http_request.h"
#include "tests/shell/private_bus.h"
#include "tests/shell/scripted_portal.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/host_process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "text/unique_fd.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using Answer = ScriptedPortal::Answer;
using Environment = std::vector<std::pair<std::string, std::string>>;

class CliCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().isEmpty()) << bus_.log().toStdString();
    host_ = std::make_unique<HostProcess>();
  }

  // The programs of this build, the private bus as the session bus, no
  // history, and the window's program on this test's platform (offscreen).
  Environment Base() const {
    return {{"VELMORA_WINDOW_PROGRAM", VELMORA_WINDOW_BINARY},
            {"DBUS_SESSION_BUS_ADDRESS", bus_.address().toStdString()},
            {"VELMORA_UPLOAD_HOST", host_->uploadHost()},
            {"VELMORA_PICTURE_HOST", host_->pictureHost()},
            {"VELMORA_CA_FILE", host_->caFile().string()},
            {"VELMORA_NO_HISTORY", "1"}};
  }
  // Runs velmora-upload while this thread keeps serving the scripted
  // portal's calls.
  ProgramRun Capture(Environment extra = {}, std::vector<std::string> args = {"--capture"}) {
    Environment environment = Base();
    for (auto& pair : extra) environment.push_back(std::move(pair));
    const fs::path out = scratch_.path() / "out.txt";
    const fs::path err = scratch_.path() / "err.txt";
    UniqueFd errFd(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ProgramRun run;
    const pid_t child = SpawnProgram(VELMORA_UPLOAD_BINARY, args, environment, out, errFd.get());
    EXPECT_GT(child, 0);
    if (child <= 0) return run;
    int status = 0;
    EXPECT_TRUE(RunEventsUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    run.exitCode = ExitCodeOf(status);
    run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
  }

  QString WritePicture(const QByteArray& bytes) {
    const fs::path file = scratch_.path() / "portal-shot.png";
    WriteFile(file, bytes);
    return QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
  }

  TempDir scratch_;
  PrivateBus bus_{scratch_.path()};
  std::unique_ptr<HostProcess> host_;
};

TEST_F(CliCapture, TheScreenshotGoesUpAndItsLinkIsPrinted) {
  const QByteArray png = DistinctPng(401);
  ScriptedPortal portal(bus_.address(), {Answer::Picture, WritePicture(png)});
  ASSERT_TRUE(portal.owned());
  const ProgramRun run = Capture({}, {"--capture=area", "--format", "markdown"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Nothing of the program's own (Qt may note its environment there).
  EXPECT_EQ(run.err.find("velmora-upload:"), std::string::npos) << run.err;
  // Markdown names the picture: screenshot-YYYYMMDD-HHMMSS.png.
  std::smatch parts;
  const std::regex line("^!\\[(screenshot-\\d{8}-\\d{6}\\.png)\\]\\((https://[^)]+)\\)\n$");
  ASSERT_TRUE(std::regex_match(run.out, parts, line)) << run.out;
  const std::optional<QVariantMap> options = portal.Options();
  ASSERT_TRUE(options);
  EXPECT_EQ(options->value("target").toUInt(), 4u) << "area";
  EXPECT_EQ(options->value("interactive"), QVariant(true));
  setenv("VELMORA_CA_FILE", host_->caFile().c_str(), 1);
  HttpExchange exchange;
  EXPECT_EQ(HttpRequest(Text(parts[2].str()), 0, exchange), ByteSet(png.begin(), png.end()));
}

struct CliEnd {
  const char* name;
  std::optional<Answer> answer;  // none: no portal on the bus
  Environment environment;
  int exitCode;
  const char* said;
};

void PrintTo(const CliEnd& c, std::ostream* out) { *out << c.name; }

class CliCaptureEnd : public CliCapture, public ::testing::WithParamInterface<CliEnd> {};

TEST_P(CliCaptureEnd, NothingIsUploadedAndStderrSaysWhy) {
  const CliEnd& c = GetParam();
  std::optional<ScriptedPortal> portal;
  if (c.answer) portal.emplace(bus_.address(), ScriptedPortal::Script{*c.answer});
  const ProgramRun run = Capture(c.environment);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_EQ(run.out, "") << "no link";
  EXPECT_NE(run.err.find(std::string("velmora-upload: ") + c.said), std::string::npos) << run.err;
  EXPECT_EQ(host_->log().find("POST"), std::string::npos) << "nothing reached the host";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CliCaptureEnd,
    ::testing::Values(CliEnd{"Cancelled",
                             Answer::Cancel,
                             {},
                             3,
                             "the screenshot was cancelled; nothing was uploaded"},
                      CliEnd{"PortalFailed",
                             Answer::Fail,
                             {},
                             1,
                             "no screenshot: the screenshot portal could not take the screenshot"},
                      CliEnd{"PortalNeverAnswers",
                             Answer::Never,
                             {{"VELMORA_CAPTURE_TIMEOUT", "0.4"}},
                             1,
                             "no screenshot: the screenshot portal did not answer within 0.4 s"},
                      // No display at all and no portal on the bus.
                      CliEnd{"NoDisplayNoPortal",
                             std::nullopt,
                             {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
                             1,
                             "no screenshot: cannot take a screenshot: no screenshot portal"},
                      CliEnd{"NoWindowProgram",
                             Answer::Cancel,
                             {{"VELMORA_WINDOW_PROGRAM", "/nonexistent/velmora"}},
                             1,
                             "no screenshot: cannot start /nonexistent/velmora"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  const char* complaint;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class CliCaptureArguments : public CliCapture,
                            public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(CliCaptureArguments, AreRefusedBeforeAnyScreenshot) {
  ScriptedPortal portal(bus_.address(), {Answer::Cancel});
  const ProgramRun run = Capture({}, GetParam().args);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(std::string("velmora-upload: ") + GetParam().complaint), std::string::npos)
      << run.err;
  EXPECT_FALSE(portal.Called());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliCaptureArguments,
    ::testing::Values(ArgumentCase{"WithFiles", {"--capture", "a.png"}, "--capture takes no files"},
                      ArgumentCase{"UnknownKind",
                                   {"--capture=everything"},
                                   "unknown capture kind everything (use screen, window or area)"},
                      ArgumentCase{
                          "Twice", {"--capture", "--capture=area"}, "--capture given twice"},
                      ArgumentCase{"WithHistory",
                                   {"--capture", "--history"},
                                   "--capture and --history do not go together"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
