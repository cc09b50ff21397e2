// --s3-redirect: picture requests are answered with a redirect to a
// presigned URL of the gateway, which a client follows to the bytes
// without the host's keys.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/s3/s3_cluster.h"
#include "tests/s3/s3_host.h"
#include "tests/s3/s3_test_requests.h"
#include "tests/support/curl_client.h"
#include "tests/support/run_program.h"
#include "tests/support/sample_pictures.h"

namespace velmora::testing {
namespace {

class S3RedirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> args = store_.hostArgs(/*tls=*/true);
    args.push_back("--s3-redirect");
    host_ = std::make_unique<HostProcess>(HostProcess::Options{.extraArgs = args});
    // The client trusts both: the host's authority and the gateway's.
    std::ofstream(authorities_) << ReadFile(host_->caFile()) << ReadFile(ClusterAuthority());
    const CurlReply uploaded = Upload(host_->uploadHost(), picture_);
    ASSERT_EQ(uploaded.status, 200) << uploaded.body << host_->log();
    id_ = FirstQuotedValue(uploaded.body);
  }

  std::string Url(const std::string& id) const {
    return "https://" + host_->pictureHost() + "/large/" + id;
  }

  StoreOnCluster store_;
  TempDir files_;
  std::filesystem::path authorities_ = files_.path() / "authorities.pem";
  std::unique_ptr<HostProcess> host_;
  std::string picture_ = SamplePng(60, 300000);
  std::string id_;
};

TEST_F(S3RedirectTest, TheRedirectNamesAPresignedUrlOfTheGateway) {
  for (const bool headOnly : {false, true}) {
    SCOPED_TRACE(headOnly ? "HEAD" : "GET");
    const CurlReply reply =
        Perform({.url = Url(id_), .headOnly = headOnly, .caFile = authorities_});
    ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
    EXPECT_EQ(reply.status, 307);
    const std::string location = FieldOf(reply.head, "Location");
    EXPECT_TRUE(location.starts_with(ClusterSetting("VELMORA_S3_TLS_ENDPOINT") + "/")) << location;
    EXPECT_NE(location.find(id_ + "?"), std::string::npos) << location;
    EXPECT_NE(location.find("X-Amz-Signature="), std::string::npos) << location;
    EXPECT_NE(location.find("&response-content-disposition=inline&"), std::string::npos)
        << location;
    EXPECT_NE(location.find("&response-content-type=image%2Fpng&"), std::string::npos) << location;
    EXPECT_EQ(location.find(store_.secretKey()), std::string::npos);
  }
}

TEST_F(S3RedirectTest, CurlFollowsItToTheBytes) {
  const CurlReply followed =
      Perform({.url = Url(id_), .followRedirects = true, .caFile = authorities_});
  ASSERT_EQ(followed.code, CURLE_OK) << followed.error;
  EXPECT_EQ(followed.status, 200);
  EXPECT_TRUE(followed.body == picture_) << "the bytes differ";

  // The curl program as a user runs it, a range included.
  const ProgramRun run =
      RunProgram("/usr/bin/curl",
                 {"-sS", "-L", "--cacert", authorities_.string(), "-r", "1000-1999", Url(id_)});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.out == picture_.substr(1000, 1000)) << "the range differs";
}

// The head of the last reply among those `head` holds, redirects followed.
std::string LastHead(const std::string& head) { return head.substr(head.rfind("HTTP/")); }

TEST_F(S3RedirectTest, TheGatewayAnswersWithThePicturesTypeWhateverTheObjectWasStoredWith) {
  // The object replaced, same bytes, by one stored with a type that is not
  // the picture's: the signed override still decides what the client sees.
  const S3Result<S3PutOutcome> put = PutObject(
      store_.client(), id_, WriteFile(files_.path() / "same bytes", picture_), "text/html");
  ASSERT_TRUE(put) << DescribeS3Failure(put.failure());
  const CurlReply followed =
      Perform({.url = Url(id_), .followRedirects = true, .caFile = authorities_});
  ASSERT_EQ(followed.code, CURLE_OK) << followed.error;
  EXPECT_EQ(followed.status, 200);
  const std::string head = LastHead(followed.head);
  EXPECT_EQ(FieldOf(head, "Content-Type"), "image/png") << head;
  EXPECT_EQ(FieldOf(head, "Content-Disposition"), "inline") << head;
  EXPECT_TRUE(followed.body == picture_) << "the bytes differ";
}

TEST_F(S3RedirectTest, AMissingPictureEndsAtTheGatewaysNotFound) {
  // The host does not ask the store before it redirects; the store answers.
  const CurlReply followed = Perform(
      {.url = Url(Sha256Hex("absent") + ".png"), .followRedirects = true, .caFile = authorities_});
  ASSERT_EQ(followed.code, CURLE_OK) << followed.error;
  EXPECT_EQ(followed.status, 404);
  EXPECT_EQ(Perform({.url = Url("not-an-id.png"), .caFile = authorities_}).status, 404);
}

}  // namespace
}  // namespace velmora::testing
