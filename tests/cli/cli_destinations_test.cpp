// velmora-upload's destinations: added, listed, made current and chosen for
// one run; every usage mistake is exit status 2 with a word on stderr and
// nothing uploaded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/http_message.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

class CliDestinations : public ::testing::Test {
 protected:
  ProgramRun Run(const std::vector<std::string>& args, Environment more = {}) const {
    more.emplace_back("XDG_CONFIG_HOME", (config_.path() / "config").string());
    return RunProgram(VELMORA_UPLOAD_BINARY, args, more);
  }
  std::string File() const {
    return (config_.path() / "config/velmora/destinations.json").string();
  }

  TempDir config_;
};

TEST_F(CliDestinations, AddListUseAndImport) {
  ProgramRun run = Run({"--destinations"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "velmora\tbuiltin\tcurrent\n");

  run = Run({"--add-s3", "pics", "--endpoint", "https://s3.example:9000", "--bucket", "pictures",
             "--region", "eu-west-3", "--public-url", "https://cdn.example", "--path-style",
             "--profile", "work"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "pics\n");
  struct stat status {};
  ASSERT_EQ(::stat(File().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  run = Run({"--use", "pics"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  run = Run({"--destinations"});
  EXPECT_EQ(run.out, "velmora\tbuiltin\npics\ts3\tcurrent\n");

  // A destination file of ours, under a name already taken.
  TempDir files;
  const std::string ours = files.Write(
      "pics.json",
      R"({"name":"pics","kind":"s3","s3":{"endpoint":"http://127.0.0.1:9","bucket":"other"}})");
  run = Run({"--import", ours});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "pics (2)\n");
  run = Run({"--destinations"});
  EXPECT_EQ(run.out, "velmora\tbuiltin\npics\ts3\tcurrent\npics (2)\ts3\n");
}

// --to picks the destination for this run only; the built-in one is the
// environment's hosts as always.
TEST_F(CliDestinations, ToChoosesForOneRun) {
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"abc.png"})")});
  TempDir files;
  const std::string picture =
      files.Write("a.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p'));
  ASSERT_EQ(Run({"--add-s3", "nowhere", "--endpoint", "http://127.0.0.1:9", "--bucket", "pictures"})
                .exitCode,
            0);
  ASSERT_EQ(Run({"--use", "nowhere"}).exitCode, 0);
  const Environment hosts = {{"VELMORA_UPLOAD_HOST", server.origin()},
                             {"VELMORA_PICTURE_HOST", "pictures.example"},
                             {"AWS_ACCESS_KEY_ID", "id"},
                             {"AWS_SECRET_ACCESS_KEY", "secret"}};
  ProgramRun run = Run({"--to", "velmora", picture}, hosts);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "https://pictures.example/large/abc.png\n");
  // The current one is still the bucket, which cannot be reached.
  run = Run({picture}, hosts);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("upload failed"), std::string::npos) << run.err;
  EXPECT_EQ(server.requests().size(), 1u);
}

// A custom uploader's upload is found again by its link in the history;
// its deletion address is the user's to open, as ShareX has it.
TEST_F(CliDestinations, DeleteFindsTheUploadByItsLink) {
  ScriptedServer server({HttpReply(
      "HTTP/1.1 200 OK", {"Content-Type: application/json"},
      R"({"url":"https://pics.example/i/q7.png","delete":"https://pics.example/del/q7?k=s"})")});
  TempDir files;
  const std::string sxcu = files.Write(
      "scripted.sxcu", R"({"Version":"14.0.0","Name":"scripted","DestinationType":"ImageUploader",
        "RequestMethod":"POST","RequestURL":"http://)" + server.origin() + R"(/upload",
        "Body":"Binary","URL":"{json:url}","DeletionURL":"{json:delete}"})");
  const std::string picture =
      files.Write("q.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'q'));
  const Environment history = {{"XDG_DATA_HOME", (config_.path() / "data").string()}};
  ProgramRun run = Run({"--import", sxcu}, history);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "scripted\n");
  run = Run({"--to", "scripted", picture}, history);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "https://pics.example/i/q7.png\n");

  run = Run({"--delete", "https://pics.example/i/q7.png"}, history);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "https://pics.example/del/q7?k=s\n");
  EXPECT_NE(run.err.find("open this address to delete it"), std::string::npos) << run.err;

  run = Run({"--delete", "https://pics.example/i/other.png"}, history);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("not in the upload history"), std::string::npos) << run.err;
}

struct UsageCase {
  const char* label;
  std::vector<std::string> args;
  std::string said;  // part of the message
  Environment environment = {};
};
void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.label; }

class CliDestinationUsage : public CliDestinations,
                            public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliDestinationUsage, IsExitStatusTwo) {
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"abc.png"})")});
  Environment environment = GetParam().environment;
  environment.emplace_back("VELMORA_UPLOAD_HOST", server.origin());
  const ProgramRun run = Run(GetParam().args, environment);
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(GetParam().said), std::string::npos) << run.err;
  EXPECT_EQ(server.connectionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, CliDestinationUsage,
    ::testing::Values(
        UsageCase{"AddS3WithoutEndpoint", {"--add-s3", "b", "--bucket", "pictures"}, "--endpoint"},
        UsageCase{"AddS3WithoutBucket", {"--add-s3", "b", "--endpoint", "http://x"}, "--bucket"},
        UsageCase{"EndpointAlone", {"--endpoint", "http://x"}, "only with --add-s3"},
        UsageCase{"BadEndpoint",
                  {"--add-s3", "b", "--endpoint", "ftp://x", "--bucket", "pictures"},
                  "http:// or https://"},
        UsageCase{"BadBucket",
                  {"--add-s3", "b", "--endpoint", "http://x", "--bucket", "B"},
                  "bucket name"},
        UsageCase{"UseWithoutName", {"--use"}, "--use needs a value"},
        UsageCase{"UseUnknown", {"--use", "nope"}, "no destination named nope"},
        UsageCase{"ToUnknown", {"--to", "nope", "a.png"}, "no destination named nope"},
        UsageCase{"ToWithoutFiles", {"--to", "velmora"}, "no files given"},
        UsageCase{"ListWithFiles", {"--destinations", "a.png"}, "takes no files"},
        UsageCase{"ImportAndUse", {"--import", "a.sxcu", "--use", "x"}, "do not go together"},
        UsageCase{"ImportMissing", {"--import", "/nonexistent/a.sxcu"}, "/nonexistent/a.sxcu"},
        UsageCase{
            "DeleteWithFormat", {"--delete", "https://x/a.png", "--format", "html"}, "--format"},
        UsageCase{"HistoryAndTo", {"--history", "--to", "velmora"}, "--history"},
        UsageCase{"BadUploadUrl",
                  {"--to", "velmora", "a.png"},
                  "VELMORA_UPLOAD_URL=ftp://x is no upload URL",
                  {{"VELMORA_UPLOAD_URL", "ftp://x"}}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace velmora::testing
