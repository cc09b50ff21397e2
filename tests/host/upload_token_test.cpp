// With --token-file, only uploads that show a token are stored, and tokens
// never reach the log or a printed configuration.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/curl_client.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/host_process.h"
#include "tests/support/run_program.h"

namespace velmora::testing {
namespace {

// The curl program, as a user runs it.
const std::filesystem::path kCurl = "/usr/bin/curl";

const std::string kToken = "s3cret-Token_with.many~chars";
const std::string kOtherToken = "second-token";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class UploadTokenTest : public ::testing::Test {
 protected:
  static std::filesystem::path TokenFile(const TempDir& dir) {
    const auto path = dir.path() / "tokens";
    std::ofstream(path) << "# uploaders\n\n  " << kToken << "  \n" << kOtherToken << "\r\n";
    return path;
  }

  CurlReply Post(const std::string& query, std::vector<std::string> headers) {
    return Perform({.url = "http://" + host_.uploadHost() + "/upload" + query,
                    .body = &picture_,
                    .headers = std::move(headers)});
  }

  TempDir secrets_;
  HostProcess host_{{.extraArgs = {"--token-file", TokenFile(secrets_).string()}}};
  std::string picture_ = SamplePng(80);
};

TEST_F(UploadTokenTest, WithoutAValidTokenNothingIsStored) {
  struct Case {
    const char* name;
    std::string query;
    std::vector<std::string> headers;
  };
  for (const Case& c : {Case{"none", "", {}},
                        Case{"wrong bearer", "", {"Authorization: Bearer nope"}},
                        Case{"token with a tail", "", {"Authorization: Bearer " + kToken + "x"}},
                        Case{"token cut short", "", {"Authorization: Bearer " + kToken.substr(1)}},
                        Case{"basic scheme", "", {"Authorization: Basic " + kToken}},
                        Case{"comment line", "?token=%23%20uploaders", {}},
                        Case{"empty query token", "?token=", {}},
                        Case{"other parameter", "?tokens=" + kToken, {}}}) {
    SCOPED_TRACE(c.name);
    const CurlReply reply = Post(c.query, c.headers);
    ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
    EXPECT_EQ(reply.status, 401);
    EXPECT_TRUE(reply.body.starts_with("{\"error\": \"")) << reply.body;
    EXPECT_TRUE(Contains(reply.head, "WWW-Authenticate: Bearer")) << reply.head;
  }
  EXPECT_EQ(FilesIn(host_.dataDir() / "pictures"), std::vector<std::string>{});
}

TEST_F(UploadTokenTest, EitherTokenInEitherPlaceIsAccepted) {
  EXPECT_EQ(Post("", {"Authorization: Bearer " + kToken}).status, 200);
  EXPECT_EQ(Post("", {"Authorization: bearer   " + kOtherToken}).status, 200);
  EXPECT_EQ(Post("?up&token=" + kOtherToken, {}).status, 200);
  EXPECT_EQ(Post("?token=s3cret-Token%5Fwith.many~chars", {}).status, 200);
  // The raw-body path of the desktop client takes tokens the same way.
  const CurlReply raw = Perform({.url = "http://" + host_.uploadHost() + "/wb/x.php?up",
                                 .body = &picture_,
                                 .headers = {"Authorization: Bearer " + kToken}});
  EXPECT_EQ(raw.status, 200);
}

TEST_F(UploadTokenTest, TokensNeverReachTheLog) {
  Post("?token=" + kToken, {});
  Post("?token=" + kOtherToken + "x", {});
  Post("", {"Authorization: Bearer " + kToken});
  host_.stop();
  const std::string log = host_.log();
  EXPECT_FALSE(Contains(log, kToken)) << log;
  EXPECT_FALSE(Contains(log, kOtherToken)) << log;
  EXPECT_TRUE(Contains(log, "upload POST /upload?token=*** 200 ")) << log;
  EXPECT_TRUE(Contains(log, "upload POST /upload?token=*** 401 ")) << log;
}

// A token spelled almost right is refused, and still kept out of the log,
// as is every Authorization value, whatever its scheme.
TEST_F(UploadTokenTest, NearMissSpellingsAreRefusedAndNeverLogged) {
  struct Case {
    const char* name;
    std::string query;
    std::vector<std::string> headers;
    long status = 401;  // a path of no upload is not found
  };
  for (const Case& c :
       {Case{"capital name", "?TOKEN=" + kToken, {}},
        Case{"mixed case name", "?up&ToKeN=" + kToken, {}},
        Case{"escaped name", "?%74oken=" + kToken, {}},
        Case{"escaped name in capitals", "?%54%4F%4B%45%4E=" + kToken, {}},
        Case{"semicolon separator", "?x;token=" + kToken, {}},
        Case{"escaped equals sign", "?token%3D" + kToken, {}},
        Case{"escaped ampersand", "?up%26token=" + kToken, {}},
        Case{"space before equals sign", "?token+=" + kToken, {}},
        Case{"escaped twice", "?%2574oken=" + kToken, {}},
        Case{"in the path", ";token=" + kToken, {}, 404},
        Case{"authorization parameter", "?Authorization=Bearer%20" + kToken, {}},
        Case{"token scheme", "", {"Authorization: Token " + kToken}},
        Case{"two fields", "", {"Authorization: Bearer x", "Authorization: Bearer " + kToken}}}) {
    SCOPED_TRACE(c.name);
    const CurlReply reply = Post(c.query, c.headers);
    ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
    EXPECT_EQ(reply.status, c.status);
  }
  host_.stop();
  const std::string log = host_.log();
  EXPECT_FALSE(Contains(log, kToken)) << log;
  // Each refusal is logged, its secret masked.
  EXPECT_TRUE(Contains(log, "upload POST /upload?TOKEN=*** 401 ")) << log;
  EXPECT_TRUE(Contains(log, "upload POST /upload?%74oken=*** 401 ")) << log;
  EXPECT_TRUE(Contains(log, "upload POST /upload?x;token=*** 401 ")) << log;
  EXPECT_TRUE(Contains(log, "upload POST /upload?token%3D*** 401 ")) << log;
  EXPECT_EQ(FilesIn(host_.dataDir() / "pictures"), std::vector<std::string>{});
}

TEST(TokenFileTest, MissingEmptyOrStrangeTokenFilesStopTheStart) {
  TempDir scratch;
  const auto empty = scratch.path() / "empty";
  std::ofstream(empty) << "# nothing but a comment\n\n";
  const auto fifo = scratch.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& [file, complaint] :
       std::vector<std::pair<std::filesystem::path, std::string>>{
           {scratch.path() / "missing", "is missing or not a regular file"},
           {empty, "holds no token"},
           {fifo, "is missing or not a regular file"},
           {scratch.path(), "is missing or not a regular file"}}) {
    SCOPED_TRACE(file.string());
    const HostRun run = RunHostToCompletion(
        {"--upload", "127.0.0.1:0", "--pictures", "localhost:0", "--data",
         (scratch.path() / "data").string(), "--token-file", file.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, complaint)) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

struct Uploader {
  std::string tool;
  std::string urlField;    // where the upload URL is
  std::string fileField;   // where the form field's name is
  std::string linkField;   // where the path to the link in the reply is
  std::string linkPath;    // what that path says
};

void PrintTo(const Uploader& uploader, std::ostream* out) { *out << uploader.tool; }

class UploaderConfigTest : public ::testing::TestWithParam<Uploader> {};

const nlohmann::json* Find(const nlohmann::json& json, const std::string& pointer) {
  const nlohmann::json::json_pointer where(pointer);
  return json.contains(where) ? &json.at(where) : nullptr;
}

// The printed configuration, followed as the uploader would, stores a
// picture and finds its link.
TEST_P(UploaderConfigTest, ConfigurationWorksAgainstTheHost) {
  const Uploader& uploader = GetParam();
  TempDir files;
  HostProcess host;
  const HostRun printed =
      RunHostToCompletion({"--upload", host.uploadHost(), "--uploader-config", uploader.tool});
  ASSERT_EQ(printed.exitCode, 0) << printed.err;
  const nlohmann::json config = nlohmann::json::parse(printed.out, nullptr, false);
  ASSERT_TRUE(config.is_object()) << printed.out;
  const auto* url = Find(config, uploader.urlField);
  const auto* field = Find(config, uploader.fileField);
  const auto* link = Find(config, uploader.linkField);
  ASSERT_TRUE(url && field && link) << printed.out;
  EXPECT_EQ(*link, uploader.linkPath);

  const std::string picture = SamplePng(81);
  const auto file = files.path() / "shot.png";
  std::ofstream(file, std::ios::binary) << picture;
  const ProgramRun run =
      RunProgram(kCurl, {"-sS", "--max-time", "60", "-F",
                          field->get<std::string>() + "=@" + file.string(), url->get<std::string>()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const nlohmann::json reply = nlohmann::json::parse(run.out, nullptr, false);
  EXPECT_EQ(reply.value("url", ""),
            "https://" + host.pictureHost() + "/large/" + Sha256Hex(picture) + ".png")
      << run.out;
}

TEST_P(UploaderConfigTest, TokenIsAPlaceholderNeverTheToken) {
  TempDir secrets;
  const auto tokens = secrets.path() / "tokens";
  std::ofstream(tokens) << kToken << "\n";
  const HostRun printed = RunHostToCompletion(
      {"--uploader-config", GetParam().tool, "--token-file", tokens.string(), "--data", "/x"});
  ASSERT_EQ(printed.exitCode, 0) << printed.err;
  EXPECT_FALSE(Contains(printed.out, kToken)) << printed.out;
  EXPECT_TRUE(Contains(printed.out, "Bearer <a token from " + tokens.string() + ">"))
      << printed.out;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, UploaderConfigTest,
    ::testing::Values(Uploader{"sharex", "/RequestURL", "/FileFormName", "/URL", "{json:url}"},
                      Uploader{"picgo", "/picBed/web-uploader/url",
                               "/picBed/web-uploader/paramName", "/picBed/web-uploader/jsonPath",
                               "url"}),
    [](const auto& info) { return info.param.tool; });

}  // namespace
}  // namespace velmora::testing
