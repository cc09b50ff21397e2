// Put, head and get through the real gateway, over each way of reaching it:
// path-style and virtual-host addressing, plain HTTP and TLS with the
// cluster's own authority.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "host/s3/s3_client.h"
#include "tests/s3/s3_cluster.h"
#include "tests/s3/s3_test_requests.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

struct Route {
  const char* name;
  S3Addressing addressing;
  bool tls;
};

void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }

S3Config ConfigFor(const Route& route) {
  S3Config config = ClusterConfig();
  config.addressing = route.addressing;
  if (route.tls) {
    // The certificate names 127.0.0.1, localhost and *.localhost.
    const std::string endpoint = ClusterSetting("VELMORA_S3_TLS_ENDPOINT");
    config.endpoint = route.addressing == S3Addressing::kVirtualHost
                          ? "https://localhost" + endpoint.substr(endpoint.rfind(':'))
                          : endpoint;
    config.caFile = ClusterSetting("VELMORA_S3_CA_FILE");
  } else if (route.addressing == S3Addressing::kVirtualHost) {
    // curl resolves every name under localhost to the loopback itself.
    const std::string endpoint = config.endpoint;
    config.endpoint = "http://localhost" + endpoint.substr(endpoint.rfind(':'));
  }
  return config;
}

class RoundTrip : public ::testing::TestWithParam<Route> {
 protected:
  TempDir dir_;
};

TEST_P(RoundTrip, PutHeadGetGiveBackTheSameBytes) {
  auto client = MakeClient(ConfigFor(GetParam()));
  // Several curl buffers' worth, so the body really streams in pieces.
  const std::string bytes = RandomBytes(700 * 1024 + 3);
  const auto file = WriteFile(dir_.path() / "picture.png", bytes);

  S3Result<S3PutOutcome> put = PutObject(*client, "ab/cd.png", file, "image/png");
  ASSERT_TRUE(put) << DescribeS3Failure(put.failure());
  EXPECT_TRUE(put->written);

  S3Result<std::optional<S3ObjectInfo>> head = client->HeadObject("ab/cd.png");
  ASSERT_TRUE(head) << DescribeS3Failure(head.failure());
  ASSERT_TRUE(head.value().has_value());
  EXPECT_EQ(head.value()->size, bytes.size());
  EXPECT_EQ(head.value()->contentType, "image/png");
  EXPECT_FALSE(head.value()->etag.empty());

  long status = 0;
  std::string contentType;
  std::string body;
  std::size_t pieces = 0;
  S3GetSinks sinks;
  sinks.onHead = [&](const S3GetReply& reply) {
    EXPECT_TRUE(body.empty()) << "the head comes before the body";
    status = reply.status;
    contentType = FindHeader(reply.headers, "content-type").value_or("");
    return true;
  };
  sinks.onBody = [&](std::string_view piece) {
    body.append(piece);
    ++pieces;
    return true;
  };
  S3Result<S3GetReply> get = client->GetObject("ab/cd.png", {}, sinks);
  ASSERT_TRUE(get) << DescribeS3Failure(get.failure());
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(contentType, "image/png");
  EXPECT_EQ(body.size(), bytes.size());
  EXPECT_TRUE(body == bytes);
  EXPECT_GT(pieces, 1u);
}

TEST_P(RoundTrip, HealthCheckAnswersForTheBucket) {
  auto client = MakeClient(ConfigFor(GetParam()));
  S3Result<S3Done> health = client->CheckHealth();
  EXPECT_TRUE(health) << DescribeS3Failure(health.failure());
}

INSTANTIATE_TEST_SUITE_P(Routes, RoundTrip,
                         ::testing::Values(Route{"PathStyle", S3Addressing::kPath, false},
                                           Route{"VirtualHost", S3Addressing::kVirtualHost, false},
                                           Route{"PathStyleTls", S3Addressing::kPath, true},
                                           Route{"VirtualHostTls", S3Addressing::kVirtualHost,
                                                 true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys are names, whatever their bytes: the signature and the stored name
// must both survive the encoding.
class KeyNames : public ::testing::TestWithParam<const char*> {};

TEST_P(KeyNames, StoreAndComeBack) {
  TempDir dir;
  auto client = MakeClient(ClusterConfig());
  const std::string key = GetParam();
  const auto file = WriteFile(dir.path() / "body", "body of " + key);
  S3Result<S3PutOutcome> put = PutObject(*client, key, file, "text/plain");
  ASSERT_TRUE(put) << DescribeS3Failure(put.failure());
  EXPECT_EQ(ReadObject(*client, key), "body of " + key);
  S3Result<std::vector<std::string>> keys = ListKeys(*client);
  ASSERT_TRUE(keys) << DescribeS3Failure(keys.failure());
  EXPECT_EQ(keys.value(), std::vector<std::string>{key});
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyNames,
                         ::testing::Values("plain", "with space and+plus", "a/b/../c", "x&y<z>\"q'",
                                           "percent%41", "unicode-\xe5\x9b\xbe",
                                           "tilde~star*=semi;colon:"),
                         [](const auto& info) { return "Key" + std::to_string(info.index); });

}  // namespace
}  // namespace velmora::testing
