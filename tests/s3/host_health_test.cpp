// /healthz of a host on a bucket: 200 while the gateway answers, 503 for a
// gateway that is not there, on both listeners; and an upload that cannot
// be stored says so and leaves nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/s3/s3_host.h"
#include "tests/support/curl_client.h"
#include "tests/support/loopback_port.h"
#include "tests/support/sample_pictures.h"
#include "text/unique_fd.h"

namespace velmora::testing {
namespace {

CurlReply Probe(const HostProcess& host, bool uploadSide) {
  if (uploadSide) return Perform({.url = "http://" + host.uploadHost() + "/healthz"});
  return Perform({.url = "https://" + host.pictureHost() + "/healthz", .caFile = host.caFile()});
}

// A loopback port of a store that is not there, for as long as the object
// lives: bound, so nobody else gets it; never listening, so that every
// connection is refused, or listening and never accepting, so that
// connections open and nothing ever answers.
class DeadPort final {
 public:
  explicit DeadPort(bool silent = false) {
    fd_.reset(silent ? ListenOnLoopback(64, port_) : BindLoopback(port_));
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  UniqueFd fd_;
  int port_ = 0;
};

TEST(S3HostHealthTest, AnAnsweringStoreIsHealthyOnBothListeners) {
  StoreOnCluster store;
  const auto host = store.startHost();
  for (const bool uploadSide : {true, false}) {
    SCOPED_TRACE(uploadSide ? "upload listener" : "picture listener");
    const CurlReply reply = Probe(*host, uploadSide);
    ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
    EXPECT_EQ(reply.status, 200) << host->log();
    EXPECT_EQ(reply.body, "ok\n");
  }
}

TEST(S3HostHealthTest, AHostThatCannotSpoolUploadsIsUnhealthy) {
  StoreOnCluster store;
  const auto host = store.startHost();
  const auto incoming = host->dataDir() / "incoming";
  // Root may write anywhere, so a file takes the folder's place instead of
  // a permission being taken away.
  std::filesystem::remove_all(incoming);
  std::ofstream(incoming) << "not a folder";
  // Answers are kept for a second; the guard only ends a host that never
  // notices.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  long status = 0;
  while ((status = Probe(*host, true).status) != 503 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(status, 503);
  EXPECT_NE(host->log().find("cannot write in the folder for incoming uploads"),
            std::string::npos)
      << host->log();
}

class DeadStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> args = store_.hostArgs();
    args[3] = dead_.url();  // the value of --s3-endpoint
    host_ = std::make_unique<HostProcess>(HostProcess::Options{.extraArgs = args});
  }

  DeadPort dead_;
  StoreOnCluster store_;
  std::unique_ptr<HostProcess> host_;
};

TEST_F(DeadStoreTest, TheHostStartsAndReportsTheStoreUnhealthy) {
  for (const bool uploadSide : {true, false}) {
    SCOPED_TRACE(uploadSide ? "upload listener" : "picture listener");
    const CurlReply reply = Probe(*host_, uploadSide);
    ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.body, "the picture store does not answer\n");
  }
  const std::string log = host_->log();
  EXPECT_NE(log.find("the picture store does not answer: S3 HEAD bucket"), std::string::npos)
      << log;
  EXPECT_NE(log.find("no reply from the store"), std::string::npos) << log;
}

TEST_F(DeadStoreTest, AnUploadIsRefusedAsUnavailableAndLeavesNothing) {
  const CurlReply uploaded = Upload(host_->uploadHost(), SamplePng(70));
  ASSERT_EQ(uploaded.code, CURLE_OK) << uploaded.error;
  EXPECT_EQ(uploaded.status, 503);
  EXPECT_EQ(uploaded.contentType, "application/json");
  EXPECT_NE(uploaded.body.find("\"error\": \"the picture store does not answer"),
            std::string::npos)
      << uploaded.body;
  EXPECT_NE(uploaded.head.find("Retry-After:"), std::string::npos) << uploaded.head;
  EXPECT_EQ(FilesIn(host_->dataDir() / "incoming"), std::vector<std::string>{});
  EXPECT_NE(host_->log().find("upload not stored: S3 PUT"), std::string::npos) << host_->log();

  const CurlReply fetched =
      Perform({.url = "https://" + host_->pictureHost() + "/large/" + Sha256Hex("x") + ".png",
               .caFile = host_->caFile()});
  EXPECT_EQ(fetched.status, 503);
}

TEST(SilentStoreTest, AStoreThatNeverAnswersIsUnhealthy) {
  DeadPort silent(/*silent=*/true);
  StoreOnCluster store;
  std::vector<std::string> args = store.hostArgs();
  args[3] = silent.url();
  HostProcess host({.extraArgs = args});
  for (const bool uploadSide : {true, false}) {
    SCOPED_TRACE(uploadSide ? "upload listener" : "picture listener");
    const CurlReply reply = Probe(host, uploadSide);
    ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
    EXPECT_EQ(reply.status, 503);
  }
  EXPECT_NE(host.log().find("the picture store does not answer: S3 HEAD bucket"),
            std::string::npos)
      << host.log();
}

}  // namespace
}  // namespace velmora::testing
