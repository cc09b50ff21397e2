// Missing things, wrong keys and dead or stalled endpoints each give their
// own failure, in bounded time, and never with the secret in the words.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>

#include "host/s3/s3_client.h"
#include "tests/s3/s3_cluster.h"
#include "tests/support/http_message.h"
#include "tests/support/loopback_port.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

TEST(Missing, ObjectIsNotFoundNotAnError) {
  auto client = MakeClient(ClusterConfig());
  S3Result<std::optional<S3ObjectInfo>> head = client->HeadObject("never-written");
  ASSERT_TRUE(head) << DescribeS3Failure(head.failure());
  EXPECT_FALSE(head.value().has_value());

  bool sawHead = false;
  S3GetSinks sinks;
  sinks.onHead = [&sawHead](const S3GetReply&) { return sawHead = true; };
  sinks.onBody = [](std::string_view) { return true; };
  S3Result<S3GetReply> get = client->GetObject("never-written", {}, sinks);
  ASSERT_FALSE(get);
  EXPECT_TRUE(get.notFound());
  EXPECT_EQ(get.failure().httpStatus, 404);
  EXPECT_EQ(get.failure().s3Code, "NoSuchKey");
  EXPECT_EQ(get.failure().attempts, 1);
  EXPECT_FALSE(sawHead) << "an error reply is not handed to the sinks";
}

TEST(Missing, BucketFailsTheHealthCheck) {
  S3Config config = ClusterConfig();
  config.bucket = "no-such-bucket-here";
  auto client = MakeClient(config);
  S3Result<S3Done> health = client->CheckHealth();
  ASSERT_FALSE(health);
  EXPECT_EQ(health.failure().kind, S3FailureKind::kNotFound);
}

struct CredentialCase {
  const char* name;
  bool changeId;
  bool changeSecret;
  const char* s3Code;
};

void PrintTo(const CredentialCase& c, std::ostream* out) { *out << c.name; }

class WrongCredentials : public ::testing::TestWithParam<CredentialCase> {};

TEST_P(WrongCredentials, AreRefusedInClearWords) {
  const CredentialCase& c = GetParam();
  S3Config config = ClusterConfig();
  if (c.changeId) config.credentials.accessKeyId = "AKIDNOTAUSERATALL000";
  if (c.changeSecret) config.credentials.secretAccessKey = "not-the-secret-0123456789";
  const std::string secret = config.credentials.secretAccessKey;
  auto client = MakeClient(config);

  S3Result<std::optional<S3ObjectInfo>> head = client->HeadObject("anything");
  ASSERT_FALSE(head);
  EXPECT_EQ(head.failure().kind, S3FailureKind::kRefused);
  EXPECT_EQ(head.failure().httpStatus, 403);
  EXPECT_EQ(head.failure().attempts, 1) << "a 4xx is not retried";

  // A HEAD reply has no body; a GET shows the store's reason.
  S3Result<S3GetReply> get = client->GetObject("anything", {}, {});
  ASSERT_FALSE(get);
  EXPECT_EQ(get.failure().s3Code, c.s3Code);
  const std::string words = DescribeS3Failure(get.failure());
  EXPECT_NE(words.find("403"), std::string::npos) << words;
  EXPECT_NE(words.find(c.s3Code), std::string::npos) << words;
  EXPECT_EQ(words.find(secret), std::string::npos) << words;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrongCredentials,
    ::testing::Values(CredentialCase{"WrongSecret", false, true, "SignatureDoesNotMatch"},
                      CredentialCase{"UnknownKeyId", true, false, "InvalidAccessKeyId"}),
    [](const auto& info) { return std::string(info.param.name); });

// A short schedule, so that the bound shows without a long wait.
S3Config QuickRetries(const std::string& endpoint) {
  S3Config config = ClusterConfig();
  config.endpoint = endpoint;
  config.maxAttempts = 3;
  config.firstBackoff = std::chrono::milliseconds(10);
  config.maxBackoff = std::chrono::milliseconds(40);
  config.connectTimeout = std::chrono::milliseconds(2000);
  config.lowSpeedTime = std::chrono::seconds(2);
  return config;
}

TEST(DeadEndpoint, FailsAfterTheBoundedRetries) {
  auto client = MakeClient(QuickRetries("http://127.0.0.1:" + std::to_string(UnusedPort())));
  S3Result<S3Done> health = client->CheckHealth();
  ASSERT_FALSE(health);
  EXPECT_EQ(health.failure().kind, S3FailureKind::kTransport);
  EXPECT_EQ(health.failure().curlCode, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(health.failure().attempts, 3);
  EXPECT_NE(DescribeS3Failure(health.failure()).find("after 3 attempts"), std::string::npos);
}

TEST(DeadEndpoint, ThatNeverAnswersTimesOut) {
  // Connections complete in the kernel's backlog but nothing ever reads.
  int port = 0;
  const int listener = ListenOnLoopback(16, port);
  S3Config config = QuickRetries("http://127.0.0.1:" + std::to_string(port));
  config.maxAttempts = 2;
  auto client = MakeClient(config);

  S3Result<std::optional<S3ObjectInfo>> head = client->HeadObject("stalled");
  close(listener);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.failure().kind, S3FailureKind::kTransport);
  EXPECT_EQ(head.failure().curlCode, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(head.failure().attempts, 2);
}

TEST(DeadEndpoint, AnUploadThatNeverAnswersEndsWithinItsTime) {
  // Four attempts of a 30 s stall each would keep an upload for two
  // minutes; its time bounds the attempts and pauses together.
  int port = 0;
  const int listener = ListenOnLoopback(16, port);
  S3Config config = QuickRetries("http://127.0.0.1:" + std::to_string(port));
  config.maxAttempts = 4;
  config.lowSpeedTime = std::chrono::seconds(30);
  config.uploadTime = std::chrono::milliseconds(1500);
  auto client = MakeClient(config);

  const auto start = std::chrono::steady_clock::now();
  S3Result<S3PutOutcome> put = client->PutObjectIfAbsent("stalled", std::string_view("bytes"),
                                                         "application/octet-stream", "");
  const auto took = std::chrono::steady_clock::now() - start;
  close(listener);
  ASSERT_FALSE(put);
  EXPECT_EQ(put.failure().kind, S3FailureKind::kTransport);
  EXPECT_EQ(put.failure().curlCode, CURLE_OPERATION_TIMEDOUT);
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  EXPECT_LT(took, std::chrono::seconds(10));
}

struct StatusCase {
  const char* name;
  const char* statusLine;
  S3FailureKind kind;
  int requests;  // how many the server should see
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

class ServerStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ServerStatus, RetriesOnlyWhatMayPassWithTime) {
  const StatusCase& c = GetParam();
  ScriptedServer server({HttpReply(c.statusLine, {"Content-Type: application/xml"},
                                   "<Error><Code>Scripted</Code></Error>")});
  auto client = MakeClient(QuickRetries("http://" + server.origin()));
  S3Result<S3GetReply> get = client->GetObject("key", {}, {});
  ASSERT_FALSE(get);
  EXPECT_EQ(get.failure().kind, c.kind);
  EXPECT_EQ(get.failure().s3Code, "Scripted");
  EXPECT_EQ(get.failure().attempts, c.requests);
  EXPECT_EQ(static_cast<int>(server.requests().size()), c.requests);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerStatus,
    ::testing::Values(
        StatusCase{"ServiceUnavailable", "HTTP/1.1 503 Slow Down", S3FailureKind::kServer, 3},
        StatusCase{"InternalError", "HTTP/1.1 500 Internal Server Error", S3FailureKind::kServer,
                   3},
        StatusCase{"Forbidden", "HTTP/1.1 403 Forbidden", S3FailureKind::kRefused, 1},
        StatusCase{"BadRequest", "HTTP/1.1 400 Bad Request", S3FailureKind::kRefused, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServerStatus, RecoversWhenTheStoreComesBack) {
  ScriptedServer server({HttpReply("HTTP/1.1 503 Slow Down", {}, ""),
                         HttpReply("HTTP/1.1 200 OK", {"Content-Type: image/png"}, "PNGDATA")});
  auto client = MakeClient(QuickRetries("http://" + server.origin()));
  std::string body;
  S3GetSinks sinks;
  sinks.onBody = [&body](std::string_view piece) {
    body.append(piece);
    return true;
  };
  S3Result<S3GetReply> get = client->GetObject("key", {}, sinks);
  ASSERT_TRUE(get) << DescribeS3Failure(get.failure());
  EXPECT_EQ(body, "PNGDATA");
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(Tls, WithoutTheClusterAuthorityIsRefused) {
  S3Config config = ClusterConfig();
  config.endpoint = ClusterSetting("VELMORA_S3_TLS_ENDPOINT");
  auto client = MakeClient(config);
  S3Result<S3Done> health = client->CheckHealth();
  ASSERT_FALSE(health);
  EXPECT_EQ(health.failure().kind, S3FailureKind::kTransport);
  EXPECT_EQ(health.failure().curlCode, CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_EQ(health.failure().attempts, 1);
}

}  // namespace
}  // namespace velmora::testing
