// Redirects: followed hop by hop unless the caller forbids it, with the
// final reply the one handed back.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "http/http_request.h"
#include "http/request_headers.h"
#include "tests/support/http_message.h"
#include "tests/support/scripted_server.h"
#include "tests/support/wire.h"

namespace velmora::testing {
namespace {

constexpr const char* kDefaults =
    "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded";

// The target of a request as the server saw it: second word of its first line.
std::string TargetOf(const std::string& request) {
  const std::size_t start = request.find(' ') + 1;
  return request.substr(start, request.find(' ', start) - start);
}

TEST(HttpRequestRedirect, FollowsAChainAndReturnsTheLastReply) {
  ScriptedServer server;
  const std::string finalReply = HttpReply("HTTP/1.1 200 OK", {"X-Final: 1"}, "end");
  server.script({HttpReply("HTTP/1.1 302 Found", {"Location: /b", "Set-Cookie: early=1;"}, "x"),
                 HttpReply("HTTP/1.1 301 Moved Permanently",
                           {"Location: http://" + server.origin() + "/c"}, "y"),
                 finalReply});
  HttpExchange exchange;

  const ByteSet body = HttpRequest(Text("http://" + server.origin() + "/a"), 0, exchange);

  EXPECT_EQ(AsString(body), "end");
  EXPECT_EQ(exchange.status, 200);
  EXPECT_EQ(exchange.failure.code, 0) << exchange.failure.message;
  const std::string block = "HTTP/1.1 200 OK\r\nX-Final: 1\r\nContent-Length: 3\r\n";
  EXPECT_EQ(exchange.rawReplyHeaders.str(), block);
  EXPECT_EQ(exchange.replyHeaders.str(), block);
  EXPECT_EQ(exchange.replyCookies.str(), "");
  std::vector<std::string> targets;
  for (const std::string& request : server.requests()) {
    targets.push_back(TargetOf(request));
  }
  EXPECT_EQ(targets, (std::vector<std::string>{"/a", "/b", "/c"}));
}

TEST(HttpRequestRedirect, NoRedirectReturnsTheRedirectReplyItself) {
  ScriptedServer server({HttpReply("HTTP/1.1 302 Found", {"Location: /b"}, "moved"),
                         HttpReply("HTTP/1.1 200 OK", {}, "never")});
  HttpExchange exchange;
  exchange.noRedirect = true;

  const ByteSet body = HttpRequest(Text("http://" + server.origin() + "/a"), 0, exchange);

  EXPECT_EQ(AsString(body), "moved");
  EXPECT_EQ(exchange.status, 302);
  EXPECT_EQ(exchange.failure.code, 0);
  EXPECT_EQ(exchange.replyHeaders.str(), "/b");
  EXPECT_EQ(server.requests().size(), 1u);
}

struct MethodCase {
  const char* name;
  std::string status;  // of the redirect reply
  int method;
  std::string verbAfter;
  std::optional<std::string> bodyAfter;
};

void PrintTo(const MethodCase& c, std::ostream* out) { *out << c.name; }

class RedirectMethod : public ::testing::TestWithParam<MethodCase> {};

// 301, 302 and 303 go on as a plain GET; 307 and 308 repeat the request.
// The caller's header text goes along unchanged.
TEST_P(RedirectMethod, NextHopAsBrowsersDoIt) {
  const MethodCase& c = GetParam();
  ScriptedServer server({HttpReply("HTTP/1.1 " + c.status, {"Location: /next"}),
                         HttpReply("HTTP/1.1 200 OK", {}, "there")});
  const std::string url = "http://" + server.origin() + "/first";
  HttpExchange exchange;
  exchange.postText = "k=v";

  const ByteSet body = HttpRequest(Text(url), c.method, exchange);

  EXPECT_EQ(AsString(body), "there");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1], ExpectedRequest(c.verbAfter, "/next", server.origin(),
                                         DefaultAgent().str(), "Referer: " + url + kDefaults,
                                         c.bodyAfter));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedirectMethod,
    ::testing::Values(MethodCase{"Post302", "302 Found", 1, "GET", std::nullopt},
                      MethodCase{"Post303", "303 See Other", 1, "GET", std::nullopt},
                      MethodCase{"GetWithBody301", "301 Moved Permanently", 2, "GET",
                                 std::nullopt},
                      MethodCase{"Post307", "307 Temporary Redirect", 1, "POST", "k=v"},
                      MethodCase{"GetWithBody308", "308 Permanent Redirect", 2, "GET", "k=v"},
                      MethodCase{"Get302", "302 Found", 0, "GET", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A redirect that is not followed hands back its own reply, with the reason
// in the failure beside it.
TEST(HttpRequestRedirect, EndlessLoopStopsAfterThirtyHops) {
  ScriptedServer server({HttpReply("HTTP/1.1 302 Found", {"Location: /loop"}, "again")});
  HttpExchange exchange;

  const ByteSet body = HttpRequest(Text("http://" + server.origin() + "/loop"), 0, exchange);

  EXPECT_EQ(AsString(body), "again");
  EXPECT_EQ(exchange.status, 302);
  EXPECT_EQ(exchange.failure.code, CURLE_TOO_MANY_REDIRECTS);
  EXPECT_EQ(exchange.replyHeaders.str(), "/loop");
  EXPECT_EQ(server.requests().size(), 31u);  // the request and thirty hops
}

TEST(HttpRequestRedirect, OtherSchemesAreNotFollowed) {
  ScriptedServer server({HttpReply("HTTP/1.1 302 Found", {"Location: ftp://127.0.0.1/f"}, "ftp")});
  HttpExchange exchange;

  const ByteSet body = HttpRequest(Text("http://" + server.origin() + "/a"), 0, exchange);

  EXPECT_EQ(AsString(body), "ftp");
  EXPECT_EQ(exchange.failure.code, CURLE_UNSUPPORTED_PROTOCOL);
  EXPECT_EQ(exchange.replyHeaders.str(), "ftp://127.0.0.1/f");
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace velmora::testing
