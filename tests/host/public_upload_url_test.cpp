// --public-upload-url: where uploaders reach the upload listener through a
// proxy. The printed uploader configurations post there (not to the
// loopback listener), and deletion links in replies start there.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/curl_client.h"
#include "tests/support/host_process.h"
#include "tests/support/sample_pictures.h"

namespace velmora::testing {
namespace {

nlohmann::json Printed(const std::vector<std::string>& args) {
  std::vector<std::string> all = args;
  all.insert(all.end(), {"--data", "/nonexistent-velmora"});
  const HostRun run = RunHostToCompletion(all);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return nlohmann::json::parse(run.out, nullptr, false);
}

class PublicUploadUrlTest : public ::testing::Test {
 protected:
  PublicUploadUrlTest() { std::ofstream(tokens_) << "a-token\n"; }

  TempDir secrets_;
  std::filesystem::path tokens_ = secrets_.path() / "tokens";
};

TEST_F(PublicUploadUrlTest, ConfigurationsPostThroughTheProxy) {
  // However the operator writes the address, with or without the path.
  for (const std::string& given :
       {"https://pictures.example.org", "https://pictures.example.org/",
        "https://pictures.example.org/upload", "https://pictures.example.org/wb/x.php"}) {
    SCOPED_TRACE(given);
    const std::vector<std::string> common = {"--public-url",        "https://pictures.example.org",
                                             "--token-file",        tokens_.string(),
                                             "--public-upload-url", given};
    std::vector<std::string> sharex = common;
    sharex.insert(sharex.end(), {"--uploader-config", "sharex"});
    const nlohmann::json sxcu = Printed(sharex);
    ASSERT_TRUE(sxcu.is_object());
    EXPECT_EQ(sxcu.value("RequestURL", ""), "https://pictures.example.org/upload");
    // ShareX 14 or later reads {json:...}; older versions want $json:...$.
    const std::string version = sxcu.value("Version", "0");
    EXPECT_GE(std::stoi(version.substr(0, version.find('.'))), 14) << version;
    EXPECT_EQ(sxcu.value("URL", ""), "{json:url}");
    EXPECT_EQ(sxcu.value("DeletionURL", ""), "{json:delete_url}");
    EXPECT_EQ(sxcu.value("ErrorMessage", ""), "{json:error}");
    EXPECT_EQ(sxcu.value("Body", ""), "MultipartFormData");

    std::vector<std::string> picgo = common;
    picgo.insert(picgo.end(), {"--uploader-config", "picgo"});
    const nlohmann::json settings = Printed(picgo);
    ASSERT_TRUE(settings.is_object());
    EXPECT_EQ(settings["picBed"]["web-uploader"].value("url", ""),
              "https://pictures.example.org/upload");
  }
}

TEST_F(PublicUploadUrlTest, WithoutItConfigurationsPostToTheListener) {
  const nlohmann::json sxcu = Printed({"--public-url", "https://pictures.example.org", "--upload",
                                       "127.0.0.1:9876", "--uploader-config", "sharex"});
  EXPECT_EQ(sxcu.value("RequestURL", ""), "http://127.0.0.1:9876/upload");
}

TEST_F(PublicUploadUrlTest, DeletionLinksStartThere) {
  HostProcess host({.extraArgs = {"--public-upload-url", "https://up.example.org/velmora"}});
  const std::string picture = SamplePng(700);
  const CurlReply reply =
      Perform({.url = "http://" + host.uploadHost() + "/upload", .body = &picture});
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::string deleteUrl = nlohmann::json::parse(reply.body).value("delete_url", "");
  const std::string prefix =
      "https://up.example.org/velmora/delete/" + Sha256Hex(picture) + ".png/";
  EXPECT_TRUE(deleteUrl.starts_with(prefix)) << deleteUrl;
  // What the proxy forwards is the path after that start, to the listener.
  const std::string local = "http://" + host.uploadHost() +
                            deleteUrl.substr(std::string("https://up.example.org/velmora").size());
  EXPECT_EQ(Perform({.url = local, .method = "DELETE"}).status, 200);
}

}  // namespace
}  // namespace velmora::testing
