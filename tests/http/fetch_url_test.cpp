#include "http/fetch_url.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "picture/picture_format.h"
#include "tests/support/host_process.h"
#include "tests/support/loopback_port.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire.h"
#include "tests/support/sample_pictures.h"
#include "upload/upload_image.h"

namespace velmora::testing {
namespace {

// A whole PNG of its own bytes: the host walks it to its end.
ByteSet PictureBytes() {
  const std::string bytes = SamplePng(7, 4104);
  return ByteSet(bytes.begin(), bytes.end());
}

// XDG_DATA_HOME set to a folder of the test's own while it lives, then put
// back: the machine's own velmora-host must not decide what is trusted.
class DataHome final {
 public:
  DataHome() {
    if (const char* was = std::getenv("XDG_DATA_HOME")) was_ = was;
    setenv("XDG_DATA_HOME", folder_.path().c_str(), 1);
  }
  ~DataHome() {
    if (was_) {
      setenv("XDG_DATA_HOME", was_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }
  DataHome(const DataHome&) = delete;
  DataHome& operator=(const DataHome&) = delete;

  // Puts `authority` where a velmora-host with its default data folder
  // writes its own.
  void PlaceHostAuthority(const std::filesystem::path& authority) const {
    const std::filesystem::path folder = folder_.path() / "velmora-host";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(authority, folder / "ca.pem");
  }

 private:
  TempDir folder_;
  std::optional<std::string> was_;
};

// One real velmora-host for the suite, holding one uploaded picture.
class FetchUrlFromHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_ = std::make_unique<HostProcess>();
    setenv("VELMORA_CA_FILE", host_->caFile().c_str(), 1);
    picture_ = PictureBytes();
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
  const DataHome emptyDataHome;
  unsetenv("VELMORA_CA_FILE");
  EXPECT_TRUE(FetchUrl(link_).empty());
}

// A program started from the desktop's menu has no VELMORA_CA_FILE: the
// authority that the local host wrote in its default data folder is trusted
// beside the system's.
TEST_F(FetchUrlFromHost, TrustsTheAuthorityInTheLocalHostsDefaultDataFolder) {
  const DataHome dataHome;
  dataHome.PlaceHostAuthority(host_->caFile());
  unsetenv("VELMORA_CA_FILE");
  EXPECT_EQ(FetchUrl(link_), picture_);
}

// VELMORA_CA_FILE, when set, is the one extra authority: another one in the
// default data folder is not looked at, and verification still refuses.
TEST_F(FetchUrlFromHost, TheNamedAuthorityComesBeforeTheDefaultDataFolder) {
  const DataHome dataHome;
  dataHome.PlaceHostAuthority(host_->caFile());
  HostProcess other;
  setenv("VELMORA_CA_FILE", other.caFile().c_str(), 1);
  EXPECT_TRUE(FetchUrl(link_).empty());
}

TEST(FetchUrl, GivesNothingForWhatCannotBeFetched) {
  const std::string dead = "127.0.0.1:" + std::to_string(UnusedPort());
  for (const std::string& url :
       {std::string(), std::string("#only-a-fragment"), "http://" + dead + "/large/x.png",
        "https://" + dead + "/x", "ftp://" + dead + "/x.png", std::string("file:///etc/hostname"),
        dead + "/x.png", std::string("http://"), std::string("not a url at all")}) {
    EXPECT_TRUE(FetchUrl(Text(url)).empty()) << url;
  }
}

// What goes over the wire: one GET as HTTP/1.0 with a single Accept line and
// the browser agent, no referrer.
TEST(FetchUrl, SendsAPlainHttp10Get) {
  ScriptedServer server({"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"});
  const Text url("http://" + server.origin() + "/large/a.png?x=1#frag");
  EXPECT_EQ(AsString(FetchUrl(url)), "hello");

  ASSERT_EQ(server.requests().size(), 1u);
  const std::string request = server.requests().front();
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
  ScriptedServer server({"HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + part});
  const ByteSet body = FetchUrl(Text("http://" + server.origin() + "/"));
  EXPECT_EQ(AsString(body), part);
}

}  // namespace
}  // namespace velmora::testing
