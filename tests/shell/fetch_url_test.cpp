#include "http/fetch_url.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/shell/fixtures/picture_fixtures.h"
#include "tests/shell/fixtures/scripted_server.h"
#include "tests/support/capture_server.h"
#include "tests/support/host_process.h"
#include "picture/picture_format.h"
#include "upload/upload_image.h"

namespace velmora {
namespace {

using fixtures::Bytes;
using fixtures::ScriptedServer;
using testing::HostProcess;

// One real velmora-host for the suite, holding one uploaded picture.
class FetchUrlFromHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_ = std::make_unique<HostProcess>();
    setenv("VELMORA_CA_FILE", host_->caFile().c_str(), 1);
    picture_ = fixtures::Encode(fixtures::QuadrantImage(40, 30), "PNG");
    ByteSet posted = picture_;
    link_ = UploadImage(posted, Endpoint());
  }
  static void TearDownTestSuite() {
    unsetenv("VELMORA_CA_FILE");
    host_.reset();
  }
  void SetUp() override {
    // Every test leaves the trust store as it found it.
    setenv("VELMORA_CA_FILE", host_->caFile().c_str(), 1);
    ASSERT_NE(link_, LinkPrefix(Endpoint())) << host_->log();
  }

  static UploadEndpoint Endpoint() {
    return {Text(host_->uploadHost()), Text(host_->pictureHost())};
  }

  static inline std::unique_ptr<HostProcess> host_;
  static inline ByteSet picture_;
  static inline Text link_;
};

TEST_F(FetchUrlFromHost, ReturnsThePictureOverTls) { EXPECT_EQ(FetchUrl(link_), picture_); }

TEST_F(FetchUrlFromHost, IgnoresEverythingFromTheFirstHash) {
  EXPECT_EQ(FetchUrl(link_ + "#preview#again"), picture_);
}

TEST_F(FetchUrlFromHost, ReturnsTheBodyOfAnErrorReply) {
  for (const Text& missing : {LinkPrefix(Endpoint()), LinkPrefix(Endpoint()) + "nothing.png"}) {
    const ByteSet body = FetchUrl(missing);
    EXPECT_FALSE(body.empty()) << missing.str();
    EXPECT_EQ(SniffPictureFormat(body), PictureFormat::Unknown) << missing.str();
  }
}

// Verification stays on: without the host's authority its certificate is
// refused and nothing is fetched.
TEST_F(FetchUrlFromHost, RefusesACertificateItCannotVerify) {
  unsetenv("VELMORA_CA_FILE");
  EXPECT_TRUE(FetchUrl(link_).empty());
}

TEST(FetchUrl, GivesNothingForWhatCannotBeFetched) {
  const std::string dead = "127.0.0.1:" + std::to_string(testing::UnusedPort());
  for (const std::string& url : {std::string(), std::string("#only-a-fragment"),
                                 "http://" + dead + "/large/x.png", "https://" + dead + "/x",
                                 "ftp://" + dead + "/x.png", std::string("file:///etc/hostname"),
                                 dead + "/x.png", std::string("http://"),
                                 std::string("not a url at all")}) {
    EXPECT_TRUE(FetchUrl(Text(url)).empty()) << url;
  }
}

// What goes over the wire: one GET as HTTP/1.0 with a single Accept line and
// the browser agent, no referrer.
TEST(FetchUrl, SendsAPlainHttp10Get) {
  ScriptedServer server("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  const Text url("http://127.0.0.1:" + std::to_string(server.port()) + "/large/a.png?x=1#frag");
  EXPECT_EQ(FetchUrl(url), Bytes("hello"));

  const std::string request = server.request();
  EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /large/a.png?x=1 HTTP/1.0");
  std::size_t accepts = 0;
  for (std::size_t at = request.find("\r\nAccept:"); at != std::string::npos;
       at = request.find("\r\nAccept:", at + 1))
    ++accepts;
  EXPECT_EQ(accepts, 1u) << request;
  EXPECT_NE(request.find("\r\nAccept: */*\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"),
            std::string::npos)
      << request;
  EXPECT_EQ(request.find("Referer"), std::string::npos) << request;
}

// A reply cut off in its body keeps the bytes that did arrive.
TEST(FetchUrl, KeepsTheBytesReadBeforeAFailure) {
  const std::string part(500, 'x');
  ScriptedServer server("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + part);
  const ByteSet body = FetchUrl(Text("http://127.0.0.1:" + std::to_string(server.port()) + "/"));
  EXPECT_EQ(body, Bytes(part));
}

}  // namespace
}  // namespace velmora
