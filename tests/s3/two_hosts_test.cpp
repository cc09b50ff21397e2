// Two velmora-host processes on one bucket, as behind a load balancer: a
// picture uploaded through one is served by the other, and the same picture
// uploaded through both at once is one object.
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

#include "tests/s3/s3_host.h"
#include "tests/support/curl_client.h"
#include "tests/support/sample_pictures.h"

namespace velmora::testing {
namespace {

class TwoHostsTest : public ::testing::Test {
 protected:
  StoreOnCluster store_;
  std::unique_ptr<HostProcess> first_ = store_.startHost();
  std::unique_ptr<HostProcess> second_ = store_.startHost();
};

TEST_F(TwoHostsTest, UploadedThroughOneServedByTheOther) {
  for (auto [in, out] : {std::pair{first_.get(), second_.get()}, {second_.get(), first_.get()}}) {
    const std::string bytes = SamplePng(in == first_.get() ? 90 : 91, 200000);
    const CurlReply uploaded = Upload(in->uploadHost(), bytes);
    ASSERT_EQ(uploaded.status, 200) << uploaded.body << in->log();
    const CurlReply fetched = Perform(
        {.url = "https://" + out->pictureHost() + "/large/" + FirstQuotedValue(uploaded.body),
         .caFile = out->caFile()});
    ASSERT_EQ(fetched.code, CURLE_OK) << fetched.error;
    EXPECT_EQ(fetched.status, 200) << out->log();
    EXPECT_TRUE(fetched.body == bytes) << "the served bytes differ";
  }
  EXPECT_EQ(store_.keys().size(), 2u);
}

TEST_F(TwoHostsTest, TheSamePictureThroughBothAtOnceIsOneObject) {
  // Several rounds of several pictures, so that the two hosts' HEADs and
  // PUTs do meet.
  constexpr int kRounds = 6;
  constexpr int kPerHost = 4;
  std::set<std::string> ids;
  for (int round = 0; round < kRounds; ++round) {
    const std::string picture = SamplePng(100 + round, 300000);
    std::latch start(2 * kPerHost);
    std::vector<CurlReply> replies(2 * kPerHost);
    std::vector<std::thread> clients;
    for (int i = 0; i < 2 * kPerHost; ++i) {
      const HostProcess& host = i % 2 == 0 ? *first_ : *second_;
      clients.emplace_back([&, i, uploadHost = host.uploadHost()] {
        start.arrive_and_wait();
        replies[i] = Upload(uploadHost, picture);
      });
    }
    for (std::thread& client : clients) client.join();
    for (const CurlReply& reply : replies) {
      ASSERT_EQ(reply.status, 200) << reply.error << reply.body << first_->log() << second_->log();
      EXPECT_EQ(FirstQuotedValue(reply.body), Sha256Hex(picture) + ".png");
    }
    ids.insert(Sha256Hex(picture) + ".png");
  }
  const std::vector<std::string> keys = store_.keys();
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), ids);
  EXPECT_EQ(keys.size(), ids.size());
  for (const std::string& id : ids) {
    for (const HostProcess* host : {first_.get(), second_.get()}) {
      const CurlReply fetched = Perform(
          {.url = "https://" + host->pictureHost() + "/large/" + id, .caFile = host->caFile()});
      EXPECT_EQ(fetched.status, 200);
      EXPECT_EQ(Sha256Hex(fetched.body) + ".png", id) << "the stored bytes are not the picture's";
    }
  }
}

}  // namespace
}  // namespace velmora::testing
