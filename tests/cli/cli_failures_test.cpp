// velmora-upload as a script sees it: stdout holds the links of successful
// uploads only, in input order; every failure is a line on stderr that
// starts with the program's name; the exit status says whether any failed.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "http/http_request.h"
#include "tests/support/host_process.h"
#include "tests/support/http_message.h"
#include "tests/support/loopback_port.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire.h"
#include "tests/support/sample_pictures.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// A whole PNG whose bytes depend on the seed.
std::string PictureBytes(char seed) { return SamplePng(static_cast<unsigned char>(seed), 520); }

class CliFailures : public ::testing::Test {
 protected:
  std::string File(const std::string& name, const std::string& bytes) {
    return files_.Write(name, bytes);
  }
  ProgramRun Upload(const std::string& uploadHost, const std::vector<std::string>& args) {
    return RunProgram(VELMORA_UPLOAD_BINARY, args,
                      {{"VELMORA_UPLOAD_HOST", uploadHost},
                       {"VELMORA_PICTURE_HOST", "pictures.example"}});
  }
  TempDir files_;
};

struct ReplyCase {
  const char* name;
  std::string reply;
  std::string cause;  // in the stderr line
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class CliReply : public CliFailures, public ::testing::WithParamInterface<ReplyCase> {};

// `url=$(velmora-upload f.png)` never gets a link-shaped string from a
// failed upload.
TEST_P(CliReply, AFailureLeavesStdoutEmpty) {
  ScriptedServer server({GetParam().reply});
  const std::string picture = File("f.png", PictureBytes('a'));
  const ProgramRun run = Upload(server.origin(), {picture});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("velmora-upload: " + picture + ": upload failed: " + GetParam().cause, 0),
            0u)
      << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, CliReply,
    ::testing::Values(
        ReplyCase{"ErrorObject", HttpReply("HTTP/1.1 200 OK", {}, R"({"error":"quota exceeded"})"),
                  "the host's reply held no usable picture identifier"},
        ReplyCase{"UnsafeIdentifier",
                  HttpReply("HTTP/1.1 200 OK", {}, "{\"id\":\"../../../evil?x=<script>\nnext\"}"),
                  "the host's reply held no usable picture identifier"},
        ReplyCase{"DotDot", HttpReply("HTTP/1.1 200 OK", {}, R"({"id":".."})"),
                  "the host's picture identifier is . or .., which names a folder, not a picture"},
        ReplyCase{"MillionByteIdentifier",
                  HttpReply("HTTP/1.1 200 OK", {},
                            "{\"id\":\"" + std::string(1000000, 'b') + "\"}"),
                  "the host's picture identifier is longer than 1024 bytes"},
        ReplyCase{"TooLarge", HttpReply("HTTP/1.1 413 Payload Too Large", {}, "{}"),
                  "the host answered HTTP 413 (Payload Too Large)"},
        ReplyCase{"Redirect",
                  HttpReply("HTTP/1.1 307 Temporary Redirect", {"Location: http://127.0.0.1:9/"}),
                  "the host answered HTTP 307 (a redirect, not followed)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliFailures, HostStoppedIsAConnectionRefused) {
  const std::string picture = File("f.png", PictureBytes('a'));
  const ProgramRun run = Upload("127.0.0.1:" + std::to_string(UnusedPort()), {picture});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("velmora-upload: " + picture + ": upload failed: connection refused", 0),
            0u)
      << run.err;
}

// Links of the good files in input order, on stdout alone; each bad one a
// line on stderr; no hang on a FIFO.
TEST_F(CliFailures, GoodLinksInOrderFailuresOnStderr) {
  HostProcess host;
  const std::string fifo = (files_.path() / "pipe.png").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string first = File("IMG_0001.JPG", PictureBytes('x'));
  const std::string missing = (files_.path() / "gone.png").string();
  const std::string second = File("photo.jpeg", PictureBytes('y'));
  const ProgramRun run = RunProgram(VELMORA_UPLOAD_BINARY, {first, fifo, missing, second},
                                    {{"VELMORA_UPLOAD_HOST", host.uploadHost()},
                                     {"VELMORA_PICTURE_HOST", host.pictureHost()}});
  EXPECT_EQ(run.exitCode, 1);
  const std::string prefix = "https://" + host.pictureHost() + "/large/";
  ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
  const std::string line1 = run.out.substr(0, run.out.find('\n'));
  const std::string line2 = run.out.substr(line1.size() + 1, run.out.size() - line1.size() - 2);
  EXPECT_EQ(line1.rfind(prefix, 0), 0u);
  EXPECT_EQ(line2.rfind(prefix, 0), 0u);
  const ScopedEnv trust("VELMORA_CA_FILE", host.caFile().string());
  for (const auto& [link, bytes] : {std::pair{line1, PictureBytes('x')}, std::pair{line2, PictureBytes('y')}}) {
    HttpExchange exchange;
    const ByteSet served = HttpRequest(Text(link), 0, exchange);
    EXPECT_EQ(std::string(served.begin(), served.end()), bytes) << link;
  }
  EXPECT_EQ(run.err,
            "velmora-upload: " + fifo +
                ": upload failed: not a regular file (a folder, FIFO or device)\n"
                "velmora-upload: " + missing + ": upload failed: the file does not exist (" +
                std::strerror(ENOENT) + ")\n");
}

TEST_F(CliFailures, EveryMessageStartsWithTheProgramsName) {
  const ProgramRun refused = Upload("127.0.0.1:9", {File("notes.txt", "words")});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.err.rfind("velmora-upload: ", 0), 0u) << refused.err;
  EXPECT_EQ(refused.out, "");

  const ProgramRun none = RunProgram(VELMORA_UPLOAD_BINARY, {});
  EXPECT_EQ(none.err.rfind("velmora-upload: ", 0), 0u) << none.err;

  const ProgramRun version = RunProgram(VELMORA_UPLOAD_BINARY, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "velmora-upload " VELMORA_TEST_VERSION "\n");
}

}  // namespace
}  // namespace velmora::testing
