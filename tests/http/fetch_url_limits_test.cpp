// FetchUrl against servers that would hold or flood the preview: redirect
// loops and downgrades, endless and trickling replies, and a caller that no
// longer wants the picture.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "http/fetch_url.h"
#include "tests/http/secure_site.h"
#include "tests/support/http_message.h"
#include "tests/support/poll_until.h"
#include "tests/support/scripted_server.h"
#include "tests/support/wire.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// Fetches on a thread of its own; the bound only ends a hang.
std::optional<ByteSet> FetchOrGiveUp(const std::string& url, FetchOptions options = {}) {
  auto promise = std::make_shared<std::promise<ByteSet>>();
  std::future<ByteSet> done = promise->get_future();
  std::thread([promise, url, options] { promise->set_value(FetchUrl(Text(url), options)); })
      .detach();
  if (done.wait_for(120s) != std::future_status::ready) return std::nullopt;
  return done.get();
}

TEST(FetchUrlRedirects, ASelfRedirectingServerIsLeftAfterThirtyHops) {
  ScriptedServer server;
  server.script({HttpReply("HTTP/1.0 302 Found", {"Location: http://" + server.origin() + "/loop"},
                           "loop")});
  const auto body = FetchOrGiveUp("http://" + server.origin() + "/loop");
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(server.requests().size(), 31u);  // the first request and 30 redirects
  EXPECT_EQ(AsString(*body), "loop");         // the redirect reply not followed
}

TEST(FetchUrlRedirects, AChainWithinTheLimitIsFollowed) {
  ScriptedServer server;
  server.script({HttpReply("HTTP/1.0 301 Moved", {"Location: /two"}, ""),
                 HttpReply("HTTP/1.0 307 Again", {"Location: /three"}, ""),
                 HttpReply("HTTP/1.0 200 OK", {}, "picture")});
  const auto body = FetchOrGiveUp("http://" + server.origin() + "/one");
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(AsString(*body), "picture");
  EXPECT_EQ(server.requests().size(), 3u);
}

// A link fetched over TLS never goes on in the clear: the plain server
// behind the redirect hears nothing.
TEST(FetchUrlRedirects, NeverFromHttpsDownToHttp) {
  ScriptedServer plain({HttpReply("HTTP/1.0 200 OK", {}, "in the clear")});
  SecureSite secure("DNS:localhost,IP:127.0.0.1", "http://" + plain.origin() + "/clear");
  const ScopedEnv trust("VELMORA_CA_FILE", secure.caFile().string());
  const auto body = FetchOrGiveUp("https://" + secure.origin() + "/away");
  ASSERT_TRUE(body.has_value());
  EXPECT_NE(AsString(*body), "in the clear");
  EXPECT_TRUE(plain.requests().empty());
}

TEST(FetchUrlLimits, AnEndlessReplyIsGivenUpWithNothing) {
  ScriptedServer server(Flood("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n\r\n"));
  const auto body = FetchOrGiveUp("http://" + server.origin() + "/huge.png");
  ASSERT_TRUE(body.has_value()) << "the fetch hung";
  EXPECT_TRUE(body->empty());
  ASSERT_TRUE(PollUntil([&] { return server.closedByClient() == 1u; }));
  EXPECT_LT(server.bytesSent(), kFetchLimit + 16u * 1024 * 1024);
}

TEST(FetchUrlLimits, ATricklingReplyEndsWithTheFetchsTimeKeepingWhatCame) {
  ScriptedServer server(Trickle("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n", 200ms));
  FetchOptions options;
  options.seconds = 2;
  const auto body = FetchOrGiveUp("http://" + server.origin() + "/slow.png", options);
  ASSERT_TRUE(body.has_value()) << "the fetch hung";
  EXPECT_FALSE(body->empty());
  EXPECT_LT(body->size(), 100000u);
  EXPECT_TRUE(PollUntil([&] { return server.closedByClient() == 1u; }));
}

// The caller stops wanting the picture while the server holds the request:
// the fetch ends with nothing and lets go of the connection.
TEST(FetchUrlAbandon, AFetchNoLongerWantedEndsAtOnce) {
  ScriptedServer server(Silent());
  auto wanted = std::make_shared<std::atomic<bool>>(true);
  FetchOptions options;
  options.stillWanted = [wanted] { return wanted->load(); };
  auto promise = std::make_shared<std::promise<ByteSet>>();
  std::future<ByteSet> done = promise->get_future();
  const std::string url = "http://" + server.origin() + "/never.png";
  std::thread([promise, url, options] { promise->set_value(FetchUrl(Text(url), options)); })
      .detach();
  ASSERT_TRUE(PollUntil([&] { return server.requests().size() == 1u; }));
  *wanted = false;
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready) << "the fetch went on";
  EXPECT_TRUE(done.get().empty());
  EXPECT_TRUE(PollUntil([&] { return server.closedByClient() == 1u; }));
}

}  // namespace
}  // namespace velmora::testing
