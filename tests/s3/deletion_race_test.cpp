// Two velmora-host processes on one bucket, each sweeping often: an upload
// made through one is deleted through the other, and an upload of a picture
// racing the deletion of its last upload never loses the picture, while a
// picture whose uploads are all gone is removed by the sweeps. Against the
// real Ceph cluster.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <latch>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "tests/s3/s3_host.h"
#include "tests/support/curl_client.h"
#include "tests/support/poll_until.h"
#include "tests/support/sample_pictures.h"

namespace velmora::testing {
namespace {

struct Uploaded {
  long status = 0;
  std::string body;
  std::string id;
  std::string deleteUrl;
};

Uploaded UploadTo(const HostProcess& host, const std::string& picture) {
  const CurlReply reply =
      Perform({.url = "http://" + host.uploadHost() + "/upload", .body = &picture});
  Uploaded uploaded{reply.status, reply.body, {}, {}};
  const nlohmann::json json = nlohmann::json::parse(reply.body, nullptr, false);
  if (json.is_object()) {
    uploaded.id = json.value("id", "");
    uploaded.deleteUrl = json.value("delete_url", "");
  }
  return uploaded;
}

// The same deletion link, on the other host's listener.
std::string On(const HostProcess& host, const std::string& deleteUrl) {
  const std::size_t path = deleteUrl.find("/delete/");
  return "http://" + host.uploadHost() + deleteUrl.substr(path);
}

long Delete(const std::string& url) { return Perform({.url = url, .method = "DELETE"}).status; }

long PictureStatus(const HostProcess& host, const std::string& id) {
  return Perform({.url = "https://" + host.pictureHost() + "/large/" + id, .caFile = host.caFile()})
      .status;
}

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class DeletionRaceTest : public ::testing::Test {
 protected:
  int sweeps() const {
    return CountOf(first_->log(), "sweep done") + CountOf(second_->log(), "sweep done");
  }
  // Two more sweeps by either host: the one under way may have listed
  // before what the test did.
  void awaitSweeps() {
    const int before = sweeps();
    ASSERT_TRUE(PollUntil([&] { return sweeps() >= before + 2; }))
        << first_->log() << second_->log();
  }
  bool stored(const std::string& id) const {
    const std::vector<std::string> keys = store_.keys();
    return std::find(keys.begin(), keys.end(), id) != keys.end();
  }

  StoreOnCluster store_;
  std::unique_ptr<HostProcess> first_ = store_.startHost({"--sweep-interval", "100ms"});
  std::unique_ptr<HostProcess> second_ = store_.startHost({"--sweep-interval", "100ms"});
};

TEST_F(DeletionRaceTest, MadeThroughOneDeletedThroughTheOther) {
  const std::string picture = SamplePng(800, 50000);
  const Uploaded uploaded = UploadTo(*first_, picture);
  ASSERT_EQ(uploaded.status, 200) << uploaded.body << first_->log();
  ASSERT_EQ(PictureStatus(*second_, uploaded.id), 200);
  // A wrong key through the other host deletes nothing.
  std::string wrong = On(*second_, uploaded.deleteUrl);
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  EXPECT_EQ(Delete(wrong), 403);
  EXPECT_EQ(PictureStatus(*first_, uploaded.id), 200);

  EXPECT_EQ(Delete(On(*second_, uploaded.deleteUrl)), 200) << second_->log();
  // At once through the host that deleted it; the other may have found it
  // live within the last second and go on serving it until then.
  EXPECT_EQ(PictureStatus(*second_, uploaded.id), 404);
  EXPECT_TRUE(PollUntil([&] { return PictureStatus(*first_, uploaded.id) == 404; }));
  for (const HostProcess* host : {first_.get(), second_.get()}) {
    EXPECT_EQ(Delete(On(*host, uploaded.deleteUrl)), 404);
  }
  ASSERT_TRUE(PollUntil([&] { return !stored(uploaded.id); })) << first_->log() << second_->log();
  // Its records go with it.
  ASSERT_TRUE(PollUntil([&] {
    for (const std::string& key : store_.allKeys()) {
      if (key.starts_with("refs/")) return false;
    }
    return true;
  }));
}

TEST_F(DeletionRaceTest, UploadRacingTheDeletionOfTheLastUploadKeepsThePicture) {
  constexpr int kRounds = 24;
  std::set<std::string> ids;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string picture = SamplePng(900 + round, 30000);
    const HostProcess& maker = round % 2 == 0 ? *first_ : *second_;
    const HostProcess& other = round % 2 == 0 ? *second_ : *first_;
    const Uploaded first = UploadTo(maker, picture);
    ASSERT_EQ(first.status, 200) << first.body;
    ids.insert(first.id);
    // The deletion through one host, the new upload through the other (or
    // the same, every third round).
    const HostProcess& uploader = round % 3 == 0 ? maker : other;
    std::latch start(2);
    Uploaded second;
    long deleted = 0;
    std::thread uploading([&] {
      start.arrive_and_wait();
      second = UploadTo(uploader, picture);
    });
    std::thread deleting([&] {
      start.arrive_and_wait();
      deleted = Delete(On(other, first.deleteUrl));
    });
    uploading.join();
    deleting.join();
    ASSERT_EQ(deleted, 200);
    ASSERT_EQ(second.status, 200) << second.body << uploader.log();
    if (round % 4 == 0) awaitSweeps();
    for (const HostProcess* host : {first_.get(), second_.get()}) {
      EXPECT_EQ(PictureStatus(*host, second.id), 200) << host->log();
    }
    EXPECT_TRUE(stored(second.id)) << "a live upload's picture was removed";
    ASSERT_EQ(Delete(On(maker, second.deleteUrl)), 200);
  }
  // Every upload is gone now: so go the pictures, sweep by sweep.
  ASSERT_TRUE(PollUntil([&] { return store_.keys().empty(); }))
      << "left: " << store_.keys().size() << first_->log() << second_->log();
  for (const std::string& id : ids) EXPECT_EQ(PictureStatus(*first_, id), 404);
}

// The last upload of a picture is deleted through one host, and the picture
// uploaded again through either a moment later, while the hosts sweep every
// 100 ms: the new upload falls before, inside or after a sweep that removes
// the picture's bytes, and its picture is served all the same, also after
// the sweeps that follow.
TEST_F(DeletionRaceTest, UploadRacingASweepOfItsPictureKeepsIt) {
  // Each round that meets a sweep waits out its DELETE (2 s here): few
  // rounds, so that the test stays well inside its time.
  constexpr int kRounds = 14;
  const std::string picture = SamplePng(950, 30000);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const HostProcess& maker = round % 2 == 0 ? *first_ : *second_;
    const HostProcess& other = round % 2 == 0 ? *second_ : *first_;
    const Uploaded first = UploadTo(maker, picture);
    ASSERT_EQ(first.status, 200) << first.body;
    ASSERT_EQ(Delete(On(other, first.deleteUrl)), 200);
    // Not a wait for anything: a different pause each round puts the new
    // upload at a different point of the sweeps.
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 37 % 100 * 10));
    const Uploaded second = UploadTo(round % 3 == 0 ? maker : other, picture);
    ASSERT_EQ(second.status, 200) << second.body;
    if (round % 5 == 0) awaitSweeps();
    for (const HostProcess* host : {first_.get(), second_.get()}) {
      EXPECT_EQ(PictureStatus(*host, second.id), 200) << host->log();
    }
    EXPECT_TRUE(stored(second.id)) << "a live upload's picture was removed";
    ASSERT_EQ(Delete(On(maker, second.deleteUrl)), 200);
  }
  ASSERT_TRUE(PollUntil([&] { return store_.keys().empty(); })) << first_->log() << second_->log();
  std::cout << "[ figures  ] uploads that met a sweep of their picture: "
            << CountOf(first_->log() + second_->log(), "met a sweep") << " in " << kRounds
            << " rounds\n";
}

}  // namespace
}  // namespace velmora::testing
