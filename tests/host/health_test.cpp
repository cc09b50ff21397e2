// GET /healthz, for load balancers: 200 on both listeners while the data
// folder takes pictures, 503 while it does not, and back again.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/curl_client.h"
#include "tests/support/host_process.h"
#include "tests/support/sample_pictures.h"

namespace velmora::testing {
namespace {

class HealthTest : public ::testing::Test {
 protected:
  CurlReply Probe(bool uploadSide, bool headOnly = false) {
    if (uploadSide) {
      return Perform({.url = "http://" + host_.uploadHost() + "/healthz", .headOnly = headOnly});
    }
    return Perform({.url = "https://" + host_.pictureHost() + "/healthz",
                    .headOnly = headOnly,
                    .caFile = host_.caFile()});
  }

  // The answers are kept for a moment, so a change shows within a few
  // probes; the guard only ends a host that never notices.
  bool BothAnswer(long status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Probe(true).status == status && Probe(false).status == status) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  TempDir tokens_;
  std::filesystem::path tokenFile_ = [this] {
    const auto path = tokens_.path() / "tokens";
    std::ofstream(path) << "health-test-token\n";
    return path;
  }();
  // Uploads need a token; probes never do.
  HostProcess host_{{.extraArgs = {"--token-file", tokenFile_.string()}}};
};

TEST_F(HealthTest, BothListenersAnswerWithoutAToken) {
  for (const bool uploadSide : {true, false}) {
    SCOPED_TRACE(uploadSide ? "upload listener" : "picture listener");
    const CurlReply reply = Probe(uploadSide);
    ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "ok\n");
    EXPECT_NE(reply.head.find("Cache-Control: no-store"), std::string::npos) << reply.head;
    const CurlReply head = Probe(uploadSide, true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.contentLength, 3);
  }
}

TEST_F(HealthTest, AFolderThatTakesNoPicturesIsUnhealthyUntilRepaired) {
  const auto pictures = host_.dataDir() / "pictures";
  const auto away = host_.dataDir() / "pictures.away";
  // Root may write anywhere, so a file takes the folder's place instead of
  // a permission being taken away.
  std::filesystem::rename(pictures, away);
  std::ofstream(pictures) << "not a folder";
  EXPECT_TRUE(BothAnswer(503)) << host_.log();
  EXPECT_EQ(Probe(false).body, "the picture store does not answer\n");

  std::filesystem::remove(pictures);
  std::filesystem::rename(away, pictures);
  EXPECT_TRUE(BothAnswer(200)) << host_.log();
  const std::string log = host_.log();
  EXPECT_NE(log.find("the picture store does not answer: cannot write in the picture folder"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("the picture store answers again"), std::string::npos) << log;
}

TEST_F(HealthTest, OtherMethodsAreNotHealthProbes) {
  const CurlReply upload = Perform({.url = "http://" + host_.uploadHost() + "/healthz",
                                    .method = "DELETE"});
  EXPECT_EQ(upload.status, 404);
  const CurlReply pictures = Perform({.url = "https://" + host_.pictureHost() + "/healthz",
                                      .method = "DELETE",
                                      .caFile = host_.caFile()});
  EXPECT_EQ(pictures.status, 405);
}

}  // namespace
}  // namespace velmora::testing
