#include "upload/upload_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/http_message.h"
#include "tests/support/scripted_server.h"
#include "text/text_ops.h"

namespace velmora::testing {
namespace {

// The scripted test server standing in for the image host: it answers every
// upload with a set status and body, and keeps what it was sent.
class ScriptedHost {
 public:
  void Answer(int status, const std::string& body) {
    server_.script({HttpReply("HTTP/1.1 " + std::to_string(status) + " Scripted",
                              {"Content-Type: application/json"}, body)});
  }
  UploadEndpoint Endpoint() const { return {Text(server_.origin()), "pictures.example:8766"}; }
  // The last request, head and body; empty before the first.
  std::string LastRequest() const {
    const std::vector<std::string> requests = server_.requests();
    return requests.empty() ? std::string() : requests.back();
  }

 private:
  ScriptedServer server_;
};

TEST(UploadEndpoint, TextsAreBuiltFromTheTwoHosts) {
  const UploadEndpoint endpoint{"up.example:81", "pics.example"};
  EXPECT_EQ(UploadUrl(endpoint), "http://up.example:81/wb/x.php?up&_r=0.550335450346102");
  EXPECT_EQ(UploadHeaders(endpoint),
            "Content-Type: image/png\r\nReferer: http://up.example:81/wb/");
  EXPECT_EQ(LinkPrefix(endpoint), "https://pics.example/large/");
}

TEST(UploadEndpoint, EnvironmentOverridesTheBuiltInHosts) {
  unsetenv("VELMORA_UPLOAD_HOST");
  setenv("VELMORA_PICTURE_HOST", "", 1);
  const UploadEndpoint defaults = EndpointFromEnvironment();
  EXPECT_EQ(defaults.uploadHost, VELMORA_TEST_DEFAULT_UPLOAD_HOST);
  EXPECT_EQ(defaults.pictureHost, VELMORA_TEST_DEFAULT_PICTURE_HOST);

  setenv("VELMORA_UPLOAD_HOST", "mine.example:9000", 1);
  setenv("VELMORA_PICTURE_HOST", "img.mine.example", 1);
  const UploadEndpoint mine = EndpointFromEnvironment();
  EXPECT_EQ(mine.uploadHost, "mine.example:9000");
  EXPECT_EQ(mine.pictureHost, "img.mine.example");
  unsetenv("VELMORA_UPLOAD_HOST");
  unsetenv("VELMORA_PICTURE_HOST");
}

TEST(UploadImage, PostsTheBytesAsTheyAreAndCutsTheIdentifier) {
  ScriptedHost host;
  host.Answer(200, R"({"id":"abc.png","size":5,"note":"x"})");
  ByteSet picture = {0x89, 'P', 'N', 'G', 0, 1, 2};
  const Text link = UploadImage(picture, host.Endpoint());

  EXPECT_EQ(link, "https://pictures.example:8766/large/abc.png");
  EXPECT_EQ(picture, (ByteSet{0x89, 'P', 'N', 'G', 0, 1, 2}));  // handed back unchanged
  const std::string request = host.LastRequest();
  EXPECT_TRUE(request.starts_with("POST ")) << request;
  EXPECT_EQ(BodyOf(request), std::string("\x89PNG\0\1\2", 7));
  EXPECT_EQ(RequestTarget(request), "/wb/x.php?up&_r=0.550335450346102");
  EXPECT_EQ(HeaderValue(request, "Content-Type"), "image/png");
  EXPECT_EQ(HeaderValue(request, "Referer"), "http://" + host.Endpoint().uploadHost.str() + "/wb/");
  EXPECT_NE(HeaderValue(request, "User-Agent").find("MSIE 9.0"), std::string::npos);
}

TEST(UploadImage, RepliesThatGiveTheBarePrefix) {
  ScriptedHost host;
  const Text prefix = LinkPrefix(host.Endpoint());
  const std::pair<int, std::string> replies[] = {
      {200, R"({"a":"first","id":"second"})"},  // the first quoted value wins
      {200, R"({"id":""})"},
      {200, "no pair here"},
      {200, R"({"id":"unterminated)"},
      {200, ""},
      {200, std::string("{\"x\0\":\"abc\"}", 12)},  // a zero byte ends the reply text
      {413, R"({"error":"too large"})"},          // a failure is never listed as a link
      {500, R"({"id":"looks-like-one.png"})"},
  };
  const Text expected[] = {prefix + "first", prefix, prefix, prefix,
                           prefix,           prefix, prefix, prefix};
  for (std::size_t i = 0; i < std::size(replies); ++i) {
    host.Answer(replies[i].first, replies[i].second);
    ByteSet picture = {1, 2, 3};
    EXPECT_EQ(UploadImage(picture, host.Endpoint()), expected[i]) << replies[i].second;
  }
}

TEST(UploadImage, NoHostGivesTheBarePrefixAndSaysWhy) {
  const UploadEndpoint nowhere{"127.0.0.1:1", "pics.example"};
  ByteSet picture = {1, 2, 3};
  HttpExchange outcome;
  EXPECT_EQ(UploadImage(picture, nowhere, &outcome), "https://pics.example/large/");
  EXPECT_NE(outcome.failure.code, 0);
  EXPECT_FALSE(outcome.failure.message.empty());
  EXPECT_EQ(picture, (ByteSet{1, 2, 3}));
}

}  // namespace
}  // namespace velmora::testing
