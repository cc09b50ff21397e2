// GET /healthz, for load balancers: 200 on both listeners while the data
// folder takes pictures, 503 while it does not, and back again.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "tests/support/curl_client.h"
#include "tests/support/host_process.h"
#include "tests/support/poll_until.h"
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

// A file system of its own and of a chosen size, for a test that fills it:
// a tmpfs, which only a user allowed to mount (root, as in CI) can have.
class TinyFileSystem final {
 public:
  explicit TinyFileSystem(const std::string& size) {
    const std::string options = "size=" + size;
    mounted_ =
        mount("tmpfs", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted_) failure_ = std::strerror(errno);
  }
  ~TinyFileSystem() {
    if (mounted_) umount2(folder_.path().c_str(), MNT_DETACH);
  }
  TinyFileSystem(const TinyFileSystem&) = delete;
  TinyFileSystem& operator=(const TinyFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& failure() const { return failure_; }
  const std::filesystem::path& path() const { return folder_.path(); }
  std::uint64_t freeBytes() const {
    struct statvfs space {};
    if (statvfs(path().c_str(), &space) != 0) return 0;
    return static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
  }

 private:
  TempDir folder_;
  bool mounted_ = false;
  std::string failure_;
};

// An empty file can be made on a full disk: health must look at the space,
// since uploads fail long before nothing at all can be written.
TEST(FullDiskHealthTest, LessFreeSpaceThanTheLargestPictureIsUnhealthyUntilFreed) {
  TinyFileSystem disk("1m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.failure();
  constexpr std::size_t kMaxSize = 256 * 1024;
  HostProcess host(
      {.dataDir = disk.path() / "data", .extraArgs = {"--max-size", std::to_string(kMaxSize)}});
  auto probe = [&host](bool uploadSide) {
    return uploadSide ? Perform({.url = "http://" + host.uploadHost() + "/healthz"}).status
                      : Perform({.url = "https://" + host.pictureHost() + "/healthz",
                                 .caFile = host.caFile()})
                            .status;
  };
  auto bothAnswer = [&probe](long status) {
    return PollUntil([&] { return probe(true) == status && probe(false) == status; },
                     std::chrono::seconds(20));
  };
  ASSERT_TRUE(bothAnswer(200)) << host.log();
  ASSERT_EQ(Upload(host.uploadHost(), SamplePng(60, 100 * 1024)).status, 200);

  // Half the largest picture left free.
  const auto filler = disk.path() / "filler";
  ASSERT_GT(disk.freeBytes(), kMaxSize);
  std::ofstream(filler, std::ios::binary) << std::string(disk.freeBytes() - kMaxSize / 2, 'f');
  ASSERT_LT(disk.freeBytes(), kMaxSize);
  ASSERT_GT(disk.freeBytes(), 0u);
  EXPECT_TRUE(bothAnswer(503)) << host.log();
  // As the balancer is told: a picture that fits the limit does not fit the disk.
  EXPECT_EQ(Upload(host.uploadHost(), SamplePng(61, 200 * 1024)).status, 500);
  EXPECT_EQ(probe(true), 503);

  std::filesystem::remove(filler);
  EXPECT_TRUE(bothAnswer(200)) << host.log();
  EXPECT_EQ(Upload(host.uploadHost(), SamplePng(61, 200 * 1024)).status, 200);
  host.stop();
  const std::string log = host.log();
  EXPECT_NE(log.find("the picture store does not answer: only "), std::string::npos) << log;
  EXPECT_NE(log.find("less than the largest picture (262144 bytes)"), std::string::npos) << log;
  EXPECT_NE(log.find("the picture store answers again"), std::string::npos) << log;
}

}  // namespace
}  // namespace velmora::testing
