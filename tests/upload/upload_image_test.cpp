#include "upload/upload_image.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "text/text_ops.h"

namespace velmora::testing {
namespace {

// A real HTTP server on a free loopback port that answers every upload with
// a scripted status and body, and remembers what it was sent.
class ScriptedHost {
 public:
  ScriptedHost() {
    server_.Post("/wb/x.php", [this](const httplib::Request& request, httplib::Response& reply) {
      std::lock_guard lock(mutex_);
      lastBody_ = request.body;
      lastQuery_ = request.target;
      lastContentType_ = request.get_header_value("Content-Type");
      lastReferer_ = request.get_header_value("Referer");
      lastAgent_ = request.get_header_value("User-Agent");
      reply.status = status_;
      reply.set_content(body_, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The socket is bound and listening already, so requests queue until
    // the loop below picks them up.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~ScriptedHost() {
    server_.stop();
    thread_.join();
  }

  void Answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  UploadEndpoint Endpoint() const {
    return {Text("127.0.0.1:" + std::to_string(port_)), "pictures.example:8766"};
  }
  std::string LastBody() {
    std::lock_guard lock(mutex_);
    return lastBody_;
  }

  std::string lastQuery_, lastContentType_, lastReferer_, lastAgent_;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  std::string lastBody_;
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
  EXPECT_EQ(host.LastBody(), std::string("\x89PNG\0\1\2", 7));
  EXPECT_EQ(host.lastQuery_, "/wb/x.php?up&_r=0.550335450346102");
  EXPECT_EQ(host.lastContentType_, "image/png");
  EXPECT_EQ(host.lastReferer_, "http://" + host.Endpoint().uploadHost.str() + "/wb/");
  EXPECT_NE(host.lastAgent_.find("MSIE 9.0"), std::string::npos);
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
