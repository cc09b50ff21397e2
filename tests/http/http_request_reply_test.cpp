// What HttpRequest hands back from a reply: body, header block, redirect
// target and cookies, and what a failed request leaves behind.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "http/http_request.h"
#include "tests/support/http_message.h"
#include "tests/support/loopback_port.h"
#include "tests/support/scripted_server.h"
#include "tests/support/wire.h"

namespace velmora::testing {
namespace {

const std::string kSpaces(5000, ' ');

// The raw block HttpRequest reports for a reply made by HttpReply.
std::string BlockOf(const std::string& statusLine, const std::vector<std::string>& lines,
                    std::size_t bodyLength) {
  std::string block = statusLine + "\r\n";
  for (const std::string& line : lines) {
    block += line + "\r\n";
  }
  return block + "Content-Length: " + std::to_string(bodyLength) + "\r\n";
}

struct WalkCase {
  const char* name;
  std::vector<std::string> lines;  // the reply's header lines
  std::string cookies;             // in
  std::string replyHeaders;        // in
  std::string replyCookiesAfter;
  std::string cookiesAfter;
  std::string replyHeadersAfter;   // {block} stands for the raw header block
};

void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

class ReplyWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(ReplyWalk, FindsLocationAndCookies) {
  const WalkCase& c = GetParam();
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", c.lines, "body")});
  HttpExchange exchange;
  exchange.cookies = Text(c.cookies);
  exchange.replyCookies = "stale=1";
  exchange.replyHeaders = Text(c.replyHeaders);

  const ByteSet body = HttpRequest(Text("http://" + server.origin() + "/w"), 0, exchange);

  const std::string block = BlockOf("HTTP/1.1 200 OK", c.lines, 4);
  EXPECT_EQ(AsString(body), "body");
  EXPECT_EQ(exchange.status, 200);
  EXPECT_EQ(exchange.failure.code, 0) << exchange.failure.message;
  EXPECT_EQ(exchange.rawReplyHeaders.str(), block);
  EXPECT_EQ(exchange.replyCookies.str(), c.replyCookiesAfter);
  EXPECT_EQ(exchange.cookies.str(), c.cookiesAfter);
  EXPECT_EQ(exchange.replyHeaders.str(),
            c.replyHeadersAfter == "{block}" ? block : c.replyHeadersAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyWalk,
    ::testing::Values(
        WalkCase{"NothingToFind", {"X-Plain: 1"}, "", "", "", "", "{block}"},
        WalkCase{"SentCookiesAloneComeBackMerged", {}, "a=1; b=2", "", "", "a=1; b=2",
                 "{block}"},
        WalkCase{"CookiesInReplyOrder",
                 {"Set-Cookie: a=1; Path=/", "Set-Cookie:  b = 2 ; HttpOnly"},
                 "b=old; c=3",
                 "",
                 "a=1;b=2",
                 "a=1; b=2; c=3",
                 "{block}"},
        WalkCase{"PairWithoutSemicolonIsAnEmptyEntry",
                 {"Set-Cookie: a=1; Path=/", "Set-Cookie: bare"},
                 "",
                 "",
                 "a=1;",
                 "a=1",
                 "{block}"},
        WalkCase{"DeletedCookieDropsOut", {"Set-Cookie: s=deleted; Path=/"}, "s=1; t=2", "",
                 "s=deleted", "t=2", "{block}"},
        WalkCase{"LowerCaseNamesAreNotSeen",
                 {"set-cookie: a=1; Path=/", "location: /x"},
                 "",
                 "",
                 "",
                 "",
                 "{block}"},
        WalkCase{"ContentLocationCounts", {"Content-Location: /elsewhere"}, "", "", "", "",
                 "/elsewhere"},
        WalkCase{"LaterLocationWins", {"Location: /first", "Content-Location: /second"}, "", "",
                 "", "", "/second"},
        WalkCase{"EmptyLocationGivesTheBlock", {"Location:"}, "", "", "", "", "{block}"},
        WalkCase{"CallersTextStaysWithoutLocation", {"X-Plain: 1"}, "", "kept", "", "", "kept"},
        WalkCase{"LocationReplacesCallersText", {"Location: /new"}, "", "kept", "", "", "/new"}),
    [](const auto& info) { return std::string(info.param.name); });

// A block of exactly `size` bytes: status line, one filler line, length line.
std::vector<std::string> LinesForBlockOf(std::size_t size, std::size_t bodyLength) {
  const std::size_t fixed = BlockOf("HTTP/1.1 200 OK", {"X-Fill: "}, bodyLength).size();
  return {"X-Fill: " + std::string(size - fixed, 'f'), "Set-Cookie: a=1; Path=/",
          "Location: /hidden"};
}

struct BlockSizeCase {
  std::size_t size;
  bool delivered;
};

// Not a bare number: CTest would take that for gtest's own index and show
// the parameter's bytes instead.
std::string CaseName(const BlockSizeCase& c) {
  return std::to_string(c.size) + (c.delivered ? "BytesDelivered" : "BytesNotSeen");
}

void PrintTo(const BlockSizeCase& c, std::ostream* out) { *out << CaseName(c); }

class HeaderBlockRoom : public ::testing::TestWithParam<BlockSizeCase> {};

// The block must fit in 5000 bytes with its NUL. One that does not is not
// seen at all, so its Location and Set-Cookie lines count for nothing; the
// body and the status still come through.
TEST_P(HeaderBlockRoom, DeliversOnlyABlockThatFits) {
  const BlockSizeCase& c = GetParam();
  const std::string cookieAndLocation =
      "Set-Cookie: a=1; Path=/\r\nLocation: /hidden\r\n";
  std::vector<std::string> lines =
      LinesForBlockOf(c.size - cookieAndLocation.size(), std::string("payload").size());
  const std::string block = BlockOf("HTTP/1.1 200 OK", lines, 7);
  ASSERT_EQ(block.size(), c.size);
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", lines, "payload")});
  HttpExchange exchange;

  const ByteSet body = HttpRequest(Text("http://" + server.origin() + "/big"), 0, exchange);

  EXPECT_EQ(AsString(body), "payload");
  EXPECT_EQ(exchange.status, 200);
  if (c.delivered) {
    EXPECT_EQ(exchange.rawReplyHeaders.str(), block);
    EXPECT_EQ(exchange.replyHeaders.str(), "/hidden");
    EXPECT_EQ(exchange.replyCookies.str(), "a=1");
  } else {
    EXPECT_EQ(exchange.rawReplyHeaders.str(), kSpaces);
    EXPECT_EQ(exchange.replyHeaders.str(), kSpaces);
    EXPECT_EQ(exchange.replyCookies.str(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, HeaderBlockRoom,
                         ::testing::Values(BlockSizeCase{4999, true},
                                           BlockSizeCase{5000, false},
                                           BlockSizeCase{9000, false}),
                         [](const auto& info) { return CaseName(info.param); });

TEST(HttpRequestReply, EmptyBodyIsAnEmptyByteSet) {
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {"Set-Cookie: k=v; Path=/"})});
  HttpExchange exchange;

  const ByteSet body = HttpRequest(Text("http://" + server.origin() + "/e"), 1, exchange);

  EXPECT_TRUE(body.empty());
  EXPECT_EQ(exchange.status, 200);
  EXPECT_EQ(exchange.rawReplyHeaders.str(),
            BlockOf("HTTP/1.1 200 OK", {"Set-Cookie: k=v; Path=/"}, 0));
  EXPECT_EQ(exchange.cookies.str(), "k=v");
}

// An error status is a reply like any other: its body comes back.
TEST(HttpRequestReply, ErrorReplyBodyIsReturned) {
  ScriptedServer server({HttpReply("HTTP/1.1 404 Not Found", {}, "no such page")});
  HttpExchange exchange;

  const ByteSet body = HttpRequest(Text("http://" + server.origin() + "/missing"), 0, exchange);

  EXPECT_EQ(AsString(body), "no such page");
  EXPECT_EQ(exchange.status, 404);
  EXPECT_EQ(exchange.failure.code, 0);
}

// Interim replies are not the reply: the block is the final one's.
TEST(HttpRequestReply, InterimReplyIsForgotten) {
  const std::string final = HttpReply("HTTP/1.1 200 OK", {"X-Final: 1"}, "after");
  ScriptedServer server({"HTTP/1.1 102 Processing\r\nX-Interim: 1\r\n\r\n" + final});
  HttpExchange exchange;

  const ByteSet body = HttpRequest(Text("http://" + server.origin() + "/slow"), 0, exchange);

  EXPECT_EQ(AsString(body), "after");
  EXPECT_EQ(exchange.rawReplyHeaders.str(), BlockOf("HTTP/1.1 200 OK", {"X-Final: 1"}, 5));
}

// Nothing listens: the request existed, so the header text is completed and
// the walk and merge run over a block that never came.
TEST(HttpRequestFailure, RefusedConnectionLeavesAClearTrace) {
  const std::string url = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/x";
  HttpExchange exchange;
  exchange.cookies = "a=1; b=2";
  exchange.replyCookies = "stale=1";
  exchange.postText = "kept";

  const ByteSet body = HttpRequest(Text(url), 1, exchange);

  EXPECT_TRUE(body.empty());
  EXPECT_EQ(exchange.failure.code, CURLE_COULDNT_CONNECT);
  EXPECT_FALSE(exchange.failure.message.empty());
  EXPECT_EQ(exchange.status, 0);
  EXPECT_EQ(exchange.headers.str(),
            "Referer: " + url +
                "\r\nAccept: */*\r\nAccept-Language: zh-cn"
                "\r\nContent-Type: application/x-www-form-urlencoded\r\nCookie: a=1; b=2");
  EXPECT_EQ(AsString(exchange.postBytes), "kept");
  EXPECT_EQ(exchange.rawReplyHeaders.str(), kSpaces);
  EXPECT_EQ(exchange.replyHeaders.str(), kSpaces);
  EXPECT_EQ(exchange.replyCookies.str(), "");
  EXPECT_EQ(exchange.cookies.str(), "a=1; b=2");
}

struct BadUrlCase {
  const char* name;
  std::string url;
};

void PrintTo(const BadUrlCase& c, std::ostream* out) { *out << c.name; }

class BadUrl : public ::testing::TestWithParam<BadUrlCase> {};

// A URL that names no reachable address gives a worded failure and keeps
// what the caller handed in.
TEST_P(BadUrl, FailsWithAReasonAndLosesNothing) {
  HttpExchange exchange;
  exchange.postBytes = {'d', 'a', 't', 'a'};
  exchange.replyHeaders = "kept";

  const ByteSet body = HttpRequest(Text(GetParam().url), 1, exchange);

  EXPECT_TRUE(body.empty());
  EXPECT_NE(exchange.failure.code, 0);
  EXPECT_FALSE(exchange.failure.message.empty());
  EXPECT_EQ(AsString(exchange.postBytes), "data");
  EXPECT_EQ(exchange.replyHeaders.str(), "kept");
  EXPECT_EQ(exchange.rawReplyHeaders.str(), kSpaces);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadUrl,
                         ::testing::Values(BadUrlCase{"Empty", ""},
                                           BadUrlCase{"NoHost", "http:///path"},
                                           BadUrlCase{"SpaceInPath", "http://127.0.0.1:9/a b"},
                                           BadUrlCase{"PortOutOfRange", "http://127.0.0.1:70000/"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
