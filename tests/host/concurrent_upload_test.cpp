// Many clients at once, some sending the same picture: every upload is
// answered with its own picture's identifier and every stored file is whole.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "tests/support/curl_client.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/host_process.h"

namespace velmora::testing {
namespace {

TEST(ConcurrentUploadTest, FiftyUploadsFromSeveralThreadsAllStoredIntact) {
  HostProcess host;
  constexpr int kThreads = 5;
  constexpr int kPerThread = 10;
  constexpr int kDistinct = 12;
  std::vector<std::string> pictures;
  for (int i = 0; i < kDistinct; ++i) pictures.push_back(SamplePng(100 + i, 64 * 1024 + i));

  std::mutex mutex;
  std::vector<std::string> failures;
  std::map<std::string, int> uploadsPerId;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string& picture = pictures[(t * 7 + i * 5) % kDistinct];
        const CurlReply reply = Upload(host.uploadHost(), picture);
        const std::string expected = Sha256Hex(picture) + ".png";
        std::lock_guard lock(mutex);
        if (reply.status != 200 || FirstQuotedValue(reply.body) != expected) {
          failures.push_back(reply.error + " " + std::to_string(reply.status) + " " + reply.body);
        } else {
          ++uploadsPerId[expected];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(failures, std::vector<std::string>{});
  std::vector<std::string> expectedFiles;
  for (const std::string& picture : pictures) {
    const std::string id = Sha256Hex(picture) + ".png";
    if (uploadsPerId.count(id) == 0) continue;
    expectedFiles.push_back(id);
    EXPECT_TRUE(ReadFile(host.dataDir() / "pictures" / id) == picture) << id << " is damaged";
  }
  std::sort(expectedFiles.begin(), expectedFiles.end());
  // No duplicates and no temporary files left behind.
  EXPECT_EQ(FilesIn(host.dataDir() / "pictures"), expectedFiles);
}

}  // namespace
}  // namespace velmora::testing
