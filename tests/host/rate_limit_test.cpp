// --uploads-per-minute-per-token and --uploads-per-minute-per-address: past
// its share, a client is answered 429 with Retry-After on a connection that
// stays usable, and other tokens and addresses go on. Against the real
// host over loopback, from different loopback addresses.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/curl_client.h"
#include "tests/support/host_process.h"
#include "tests/support/raw_connection.h"
#include "tests/support/sample_pictures.h"

namespace velmora::testing {
namespace {

CurlReply Post(const HostProcess& host, const std::string& picture, const std::string& from,
               std::vector<std::string> headers = {}) {
  return Perform({.url = "http://" + host.uploadHost() + "/upload",
                  .body = &picture,
                  .headers = std::move(headers),
                  .fromAddress = from});
}

void ExpectTooMany(const CurlReply& reply) {
  EXPECT_EQ(reply.code, CURLE_OK) << "the connection was dropped: " << reply.error;
  EXPECT_EQ(reply.status, 429) << reply.body;
  const std::string wait = FieldOf(reply.head, "Retry-After");
  ASSERT_FALSE(wait.empty()) << reply.head;
  EXPECT_GE(std::stoi(wait), 1);
  EXPECT_LE(std::stoi(wait), 60);
  EXPECT_NE(reply.body.find("\"error\": "), std::string::npos) << reply.body;
}

TEST(RateLimitTest, EachAddressHasItsShare) {
  HostProcess host({.extraArgs = {"--uploads-per-minute-per-address", "3"}});
  const std::string picture = SamplePng(600);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Post(host, picture, "127.0.0.2").status, 200) << i;
  ExpectTooMany(Post(host, picture, "127.0.0.2"));
  ExpectTooMany(Post(host, picture, "127.0.0.2"));
  // Another address is another client.
  EXPECT_EQ(Post(host, picture, "127.0.0.3").status, 200);
  // Deletion links and the health check are no uploads.
  EXPECT_EQ(Perform({.url = "http://" + host.uploadHost() + "/healthz", .fromAddress = "127.0.0.2"})
                .status,
            200);
}

TEST(RateLimitTest, EachTokenHasItsShare) {
  TempDir secrets;
  const auto tokens = secrets.path() / "tokens";
  std::ofstream(tokens) << "first-token\nsecond-token\n";
  HostProcess host(
      {.extraArgs = {"--token-file", tokens.string(), "--uploads-per-minute-per-token", "2"}});
  const std::string picture = SamplePng(601);
  const std::vector<std::string> first = {"Authorization: Bearer first-token"};
  // The share follows the token from address to address.
  EXPECT_EQ(Post(host, picture, "127.0.0.4", first).status, 200);
  EXPECT_EQ(Post(host, picture, "127.0.0.5", first).status, 200);
  ExpectTooMany(Post(host, picture, "127.0.0.6", first));
  EXPECT_EQ(Post(host, picture, "127.0.0.4", {"Authorization: Bearer second-token"}).status, 200);
  // Without a valid token it is still 401, not a count against anyone.
  EXPECT_EQ(Post(host, picture, "127.0.0.4", {"Authorization: Bearer nope"}).status, 401);
  EXPECT_EQ(Post(host, picture, "127.0.0.4", {"Authorization: Bearer second-token"}).status, 200);
}

TEST(RateLimitTest, RefusalKeepsTheConnection) {
  HostProcess host({.extraArgs = {"--uploads-per-minute-per-address", "1"}});
  const std::string picture = SamplePng(602);
  RawConnection connection(host.uploadHost());
  // An upload, one too many (without a body), and a question after them,
  // all on one connection.
  ASSERT_TRUE(connection.send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                              std::to_string(picture.size()) + "\r\n\r\n" + picture +
                              "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"
                              "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  const std::string replies = connection.readAll();
  const std::size_t stored = replies.find("HTTP/1.1 200");
  const std::size_t refused = replies.find("HTTP/1.1 429", stored);
  const std::size_t healthy = replies.find("HTTP/1.1 200", refused);
  EXPECT_NE(stored, std::string::npos) << replies;
  EXPECT_NE(refused, std::string::npos) << replies;
  EXPECT_NE(healthy, std::string::npos) << replies;
  EXPECT_NE(replies.find("Retry-After: "), std::string::npos) << replies;
}

}  // namespace
}  // namespace velmora::testing
