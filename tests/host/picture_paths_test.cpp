// Only identifiers of the host's own form reach the picture folder; every
// other path, however encoded, is a 404 that reveals nothing.

#include <gtest/gtest.h>

#include "tests/support/curl_client.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/host_process.h"

namespace velmora::testing {
namespace {

class PicturePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const CurlReply uploaded = Upload(host_.uploadHost(), SamplePng(11));
    ASSERT_EQ(uploaded.status, 200) << uploaded.error << uploaded.body;
    id_ = FirstQuotedValue(uploaded.body);
    hex_ = id_.substr(0, 64);
  }

  CurlReply Get(const std::string& path) {
    return Perform({.url = "https://" + host_.pictureHost() + path,
                    .caFile = host_.caFile(),
                    .pathAsIs = true});
  }

  HostProcess host_;
  std::string id_;
  std::string hex_;
};

TEST_F(PicturePathTest, AnythingButAnExactIdentifierIsNotFound) {
  std::string upper = hex_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<std::string> paths = {
      "/large/../ca.pem",
      "/large/../ca-key.pem",
      "/large/%2e%2e/ca-key.pem",
      "/large/%2E%2E%2Fca-key.pem",
      "/large/..%2fca-key.pem",
      "/large/..%2f..%2fetc%2fpasswd",
      "/large/%2fetc%2fpasswd",
      "/large/" + hex_ + ".png/",
      "/large/" + hex_ + ".png/x",
      "/large/x/" + id_,
      "/large/" + hex_ + ".png.png",
      "/large/" + hex_ + "..png",
      "/large/" + hex_ + ".PNG",
      "/large/" + upper + ".png",
      "/large/" + hex_ + ".exe",
      "/large/" + hex_ + ".",
      "/large/" + hex_,
      "/large/" + hex_.substr(1) + ".png",
      "/large/0" + hex_ + ".png",
      "/large/" + hex_ + ".png%00",
      "/large/" + hex_ + ".png%20",
      "/large/.incoming-x",
      "/large/",
      "/large",
      "/pictures/" + id_,
      "/" + id_,
      "/ca.pem",
      "/%2e%2e/ca-key.pem",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const CurlReply reply = Get(path);
    ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body.find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(reply.body.find("CERTIFICATE"), std::string::npos);
  }
  // The real one, for contrast.
  EXPECT_EQ(Get("/large/" + id_).status, 200);
}

TEST_F(PicturePathTest, WellFormedIdentifierOfNoStoredPictureIsNotFound) {
  const std::string other = Sha256Hex("nothing stored") + ".png";
  EXPECT_EQ(Get("/large/" + other).status, 404);
  // Same bytes, other format: a different identifier, never stored.
  EXPECT_EQ(Get("/large/" + hex_ + ".jpg").status, 404);
}

TEST_F(PicturePathTest, OnlyReadingMethodsAreAllowed) {
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH"}) {
    SCOPED_TRACE(method);
    const CurlReply reply = Perform({.url = "https://" + host_.pictureHost() + "/large/" + id_,
                                     .method = method,
                                     .caFile = host_.caFile()});
    ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
    EXPECT_EQ(reply.status, 405);
  }
  const std::string body = "x";
  const CurlReply withBody = Perform({.url = "https://" + host_.pictureHost() + "/large/" + id_,
                                      .body = &body,
                                      .caFile = host_.caFile()});
  EXPECT_EQ(withBody.status, 404);
  EXPECT_EQ(Get("/large/" + id_).status, 200) << "the picture is still there";
}

// Proxies may send the absolute form, which HTTP/1.1 servers must take:
// it is routed by its path, so it reaches what the path names, and only that.
TEST_F(PicturePathTest, AbsoluteFormTargetsAreRoutedByTheirPath) {
  struct Case {
    std::string target;
    long status;
  };
  for (const Case& c :
       {Case{"https://" + host_.pictureHost() + "/large/" + id_, 200},
        Case{"https://pictures.example.org/large/" + id_, 200},
        Case{"HTTP://other/large/" + id_ + "?x=1", 200},
        Case{"https://pictures.example.org/large/" + hex_ + ".jpg", 404},
        Case{"https://pictures.example.org/large/../ca-key.pem", 404},
        Case{"https://pictures.example.org", 200}, Case{"https://pictures.example.org?x", 200}}) {
    SCOPED_TRACE(c.target);
    const CurlReply reply = Perform({.url = "https://" + host_.pictureHost() + "/",
                                     .caFile = host_.caFile(),
                                     .requestTarget = c.target});
    ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body.find("PRIVATE KEY"), std::string::npos);
  }
  const std::string picture = SamplePng(12);
  for (const std::string& target : {"http://" + host_.uploadHost() + "/wb/x.php?up",
                                    std::string("http://uploads.example.org/upload")}) {
    SCOPED_TRACE(target);
    const CurlReply reply = Perform(
        {.url = "http://" + host_.uploadHost() + "/", .body = &picture, .requestTarget = target});
    ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(FirstQuotedValue(reply.body), Sha256Hex(picture) + ".png");
  }
  const CurlReply health =
      Perform({.url = "http://" + host_.uploadHost() + "/", .requestTarget = "http://x/healthz"});
  EXPECT_EQ(health.status, 200);
}

TEST_F(PicturePathTest, IndexPageTellsWhatTheHostIs) {
  const CurlReply reply = Get("/");
  ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentType, "text/html; charset=utf-8");
  EXPECT_NE(reply.body.find("velmora-host"), std::string::npos) << reply.body;
  EXPECT_NE(reply.body.find("/wb/x.php"), std::string::npos) << reply.body;
}

TEST_F(PicturePathTest, PictureListenerSpeaksOnlyTls) {
  const CurlReply plain = Perform({.url = "http://" + host_.pictureHost() + "/large/" + id_});
  EXPECT_NE(plain.status, 200) << "served a picture without TLS";
}

TEST_F(PicturePathTest, EveryDataFolderGetsItsOwnAuthority) {
  // A client that trusts another host's authority must refuse this one.
  HostProcess other;
  const CurlReply reply = Perform(
      {.url = "https://" + host_.pictureHost() + "/large/" + id_, .caFile = other.caFile()});
  EXPECT_EQ(reply.code, CURLE_PEER_FAILED_VERIFICATION) << reply.error;
}

}  // namespace
}  // namespace velmora::testing
