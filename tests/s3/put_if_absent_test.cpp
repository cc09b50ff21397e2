// Two writers of the same content-named picture: one object, the right
// bytes, and never a second write over the first.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "host/s3/s3_client.h"
#include "http/aws_sigv4.h"
#include "tests/s3/s3_cluster.h"
#include "tests/s3/s3_test_requests.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "text/unique_fd.h"

namespace velmora::testing {
namespace {

TEST(PutIfAbsent, TwoThreadsAtOnceLeaveOneObjectWithTheRightBytes) {
  TempDir dir;
  auto client = MakeClient(ClusterConfig());
  // Several rounds, so that the threads do write at the same time.
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    const std::string key = "picture-" + std::to_string(round);
    const std::string bytes = RandomBytes(200 * 1024);
    const auto file = WriteFile(dir.path() / key, bytes);
    // A latch of 2 holds each writer until both have arrived, so their puts start together.
    std::latch start(2);
    // Each slot starts as a failure, and each thread writes only its own slot, indexed by `w`.
    std::vector<S3Result<S3PutOutcome>> outcomes(2, S3Failure{});
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
      // `w` is captured by value, so each thread keeps its own index while the loop moves on.
      writers.emplace_back([&, w] {
        start.arrive_and_wait();
        outcomes[w] = PutObjectIfAbsent(*client, key, file, "image/jpeg");
      });
    }
    for (std::thread& writer : writers) writer.join();
    int written = 0;
    for (const auto& outcome : outcomes) {
      ASSERT_TRUE(outcome) << DescribeS3Failure(outcome.failure());
      written += outcome->written ? 1 : 0;
    }
    // Exactly one of the two writers may report that it wrote; the other must report the object
    // already there.
    EXPECT_EQ(written, 1) << "round " << round;
    EXPECT_TRUE(ReadObject(*client, key) == bytes) << "round " << round;
  }
  // One key per round, and no extras, means neither race left a second object.
  S3Result<std::vector<std::string>> keys = ListKeys(*client);
  ASSERT_TRUE(keys) << DescribeS3Failure(keys.failure());
  EXPECT_EQ(keys->size(), static_cast<std::size_t>(kRounds));
}

TEST(PutIfAbsent, LeavesAnObjectThatIsThereAlone) {
  TempDir dir;
  auto client = MakeClient(ClusterConfig());
  const auto first = WriteFile(dir.path() / "first", "first bytes");
  const auto second = WriteFile(dir.path() / "second", "second bytes");
  S3Result<S3PutOutcome> put = PutObjectIfAbsent(*client, "same", first, "image/png");
  ASSERT_TRUE(put) << DescribeS3Failure(put.failure());
  EXPECT_TRUE(put->written);
  // The second put has different bytes and a different type; it must report not written and leave
  // both as they were.
  put = PutObjectIfAbsent(*client, "same", second, "image/gif");
  ASSERT_TRUE(put) << DescribeS3Failure(put.failure());
  EXPECT_FALSE(put->written);
  EXPECT_EQ(ReadObject(*client, "same"), "first bytes");
  S3Result<std::optional<S3ObjectInfo>> head = client->HeadObject("same");
  ASSERT_TRUE(head && head.value());
  // The content type is still that of the first write.
  EXPECT_EQ(head.value()->contentType, "image/png");
}

TEST(PutIfAbsent, AKnownHashIsCheckedByTheStore) {
  TempDir dir;
  auto client = MakeClient(ClusterConfig());
  const std::string bytes = RandomBytes(100 * 1024);
  const auto file = WriteFile(dir.path() / "body", bytes);
  UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  // The same body from its file and from memory.
  const std::vector<std::pair<
      std::string, std::function<S3Result<S3PutOutcome>(const std::string&, const std::string&)>>>
      sources = {
          {"file",
           [&](const std::string& key, const std::string& hash) {
             // The "file" source uses the same descriptor for both of its puts, so after the
             // refused first put the second must still send the whole body.
             return client->PutObjectIfAbsent(key, fd.get(), "image/png", hash);
           }},
          {"memory",
           [&](const std::string& key, const std::string& hash) {
             return client->PutObjectIfAbsent(key, std::string_view(bytes), "image/png", hash);
           }},
      };
  for (const auto& [source, put] : sources) {
    SCOPED_TRACE("body from " + source);
    const std::string key = "hashed-" + source;
    // The hash of other bytes: the gateway refuses the body, nothing is kept.
    S3Result<S3PutOutcome> outcome = put(key, Sha256Hex("other bytes"));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.failure().kind, S3FailureKind::kRefused)
        << DescribeS3Failure(outcome.failure());
    // `ReadObject` is expected to start with "FAILED: " here, which shows the refused put left no
    // object behind.
    EXPECT_TRUE(ReadObject(*client, key).starts_with("FAILED: "));

    outcome = put(key, Sha256Hex(bytes));
    ASSERT_TRUE(outcome) << DescribeS3Failure(outcome.failure());
    EXPECT_TRUE(outcome->written);
    EXPECT_TRUE(ReadObject(*client, key) == bytes);
    // A hash that is not hex text must fail. The key is fresh, so no earlier object can account
    // for the result.
    EXPECT_FALSE(put("other-" + source, "not hex"));
  }
}

TEST(PutIfAbsent, TheStoreRefusesAConditionalWriteOverAnObject) {
  // What protects two hosts whose HEADs both found nothing: the gateway
  // itself answers If-None-Match: * with 412 once the key exists. Sent by
  // the curl program, signed by its own SigV4, past any HEAD of ours.
  TempDir dir;
  S3Config config = ClusterConfig();
  auto client = MakeClient(config);
  const auto file = WriteFile(dir.path() / "body", "first bytes");
  ASSERT_TRUE(PutObject(*client, "taken", file, "image/png"));
  const auto other = WriteFile(dir.path() / "other", "other bytes");
  // `-T` uploads the file by PUT, and curl's own SigV4 signs for the region's s3 service with
  // UNSIGNED-PAYLOAD. The URL is path-style: endpoint, bucket, then prefix plus key.
  const ProgramRun run = RunProgram(
      "/usr/bin/curl", {"-sS", "-o", "/dev/null", "-w", "%{http_code}", "-T", other.string(),
                        "--aws-sigv4", "aws:amz:" + config.region + ":s3", "--user",
                        config.credentials.accessKeyId + ":" + config.credentials.secretAccessKey,
                        "-H", "x-amz-content-sha256: UNSIGNED-PAYLOAD", "-H", "If-None-Match: *",
                        config.endpoint + "/" + config.bucket + "/" + config.keyPrefix + "taken"});
  // 412 means the gateway refused the conditional write, and the read after it shows the first
  // bytes remain.
  EXPECT_EQ(run.out, "412") << run.err;
  EXPECT_EQ(ReadObject(*client, "taken"), "first bytes");
}

}  // namespace
}  // namespace velmora::testing
