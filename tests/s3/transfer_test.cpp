// How requests travel, seen from a scripted server: connections reused and
// bounded, a retried upload sent whole again with its hash, and a body
// that has started never retried.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/s3/s3_client.h"
#include "http/aws_sigv4.h"
#include "tests/s3/s3_cluster.h"
#include "tests/s3/s3_test_requests.h"
#include "tests/support/http_message.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

std::unique_ptr<S3Client> ClientOf(const ScriptedServer& server, std::size_t connections = 4) {
  S3Config config = ScriptedStoreConfig(server.origin());
  config.maxConnections = connections;
  return MakeClient(config);
}

std::string Ok() { return HttpReply("HTTP/1.1 200 OK", {"Content-Type: image/png"}, ""); }

TEST(Connections, SuccessiveRequestsShareOne) {
  ScriptedServer server({Ok()});
  auto client = ClientOf(server);
  for (int i = 0; i < 10; ++i) {
    S3Result<std::optional<S3ObjectInfo>> head = client->HeadObject("k" + std::to_string(i));
    ASSERT_TRUE(head && head.value()) << i;
  }
  EXPECT_EQ(server.requests().size(), 10u);
  EXPECT_EQ(server.connectionCount(), 1u);
}

TEST(Connections, ManyThreadsStayWithinTheBound) {
  ScriptedServer server({Ok()});
  auto client = ClientOf(server, 2);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&client, &failures, t] {
      for (int i = 0; i < 5; ++i) {
        if (!client->HeadObject("t" + std::to_string(t) + "-" + std::to_string(i))) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(server.requests().size(), 40u);
  EXPECT_LE(server.connectionCount(), 2u);
}

TEST(Upload, RetriedAfter503IsSentWholeAgainWithItsHash) {
  TempDir dir;
  const std::string bytes = RandomBytes(100 * 1024);
  const auto file = WriteFile(dir.path() / "picture", bytes);
  ScriptedServer server({HttpReply("HTTP/1.1 503 Slow Down", {}, ""), Ok()});
  auto client = ClientOf(server);
  S3Result<S3PutOutcome> put = PutObject(*client, "pic", file, "image/webp");
  ASSERT_TRUE(put) << DescribeS3Failure(put.failure());
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const std::string& request : requests) {
    EXPECT_TRUE(request.starts_with("PUT /pictures/pic HTTP/1.1\r\n"));
    EXPECT_NE(request.find("\r\nx-amz-content-sha256: " + Sha256Hex(bytes) + "\r\n"),
              std::string::npos);
    EXPECT_NE(request.find("\r\nContent-Type: image/webp\r\n"), std::string::npos);
    EXPECT_NE(request.find("Authorization: AWS4-HMAC-SHA256 Credential=AKIDSCRIPTED/"),
              std::string::npos);
    EXPECT_EQ(request.find("scripted-secret"), std::string::npos);
    EXPECT_TRUE(request.ends_with("\r\n\r\n" + bytes));
  }
}

TEST(Download, CutAfterTheFirstBytesIsNotRetried) {
  // 100 bytes announced, 5 sent, then silence: the receiver already has
  // part of the body, so a retry would hand it the start twice.
  ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst"});
  auto client = ClientOf(server);
  std::string body;
  S3GetSinks sinks;
  sinks.onBody = [&body](std::string_view piece) {
    body.append(piece);
    return true;
  };
  S3Result<S3GetReply> get = client->GetObject("pic", {}, sinks);
  ASSERT_FALSE(get);
  EXPECT_EQ(get.failure().kind, S3FailureKind::kTransport);
  EXPECT_EQ(get.failure().attempts, 1);
  EXPECT_EQ(body, "first");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(Download, ReceiverThatStopsEndsTheTransfer) {
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, std::string(50000, 'x'))});
  auto client = ClientOf(server);
  S3GetSinks sinks;
  sinks.onHead = [](const S3GetReply& head) { return head.status == 200; };
  sinks.onBody = [](std::string_view) { return false; };
  S3Result<S3GetReply> get = client->GetObject("pic", {}, sinks);
  ASSERT_FALSE(get);
  EXPECT_EQ(get.failure().kind, S3FailureKind::kStopped);
  EXPECT_EQ(get.failure().attempts, 1);
}

}  // namespace
}  // namespace velmora::testing
