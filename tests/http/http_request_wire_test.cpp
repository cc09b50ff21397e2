// What HttpRequest sends: request line, completed header text, agent and
// body, byte for byte as the server receives them.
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

// Read once at start-up, so every expectation below compares against the same agent text that
// HttpRequest falls back to.
const std::string kDefaultAgent = DefaultAgent().str();
// These are the three lines appended after Referer when the caller's text lacks them, in this
// order. Each begins with a line break so it joins onto whatever line precedes it.
constexpr const char* kDefaults =
    "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded";

// The search resumes after the inserted text, so a replacement that itself contains `from` is
// never rescanned. For example, "{url}x{url}" with "u" for "{url}" gives "uxu".
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The headers and cookies are set on the exchange before the call. Completed is the text expected
// both back in exchange.headers and in the request the server received.
struct CompletionCase {
  const char* name;
  std::string target;     // path and query of the request
  std::string headers;    // in
  std::string cookies;    // in
  std::string completed;  // {url} stands for the request's URL
};

void PrintTo(const CompletionCase& c, std::ostream* out) { *out << c.name; }

class HeaderCompletion : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(HeaderCompletion, SendsAndReturnsTheCompletedText) {
  const CompletionCase& c = GetParam();
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, "ok")});
  const std::string url = "http://" + server.origin() + c.target;
  HttpExchange exchange;
  exchange.headers = Text(c.headers);
  exchange.cookies = Text(c.cookies);

  const ByteSet body = HttpRequest(Text(url), 0, exchange);

  // The URL contains the server's port, which is known only now, so the expected text is filled in
  // here rather than in the case table.
  const std::string completed = ReplaceAll(c.completed, "{url}", url);
  EXPECT_EQ(exchange.headers.str(), completed);
  EXPECT_EQ(AsString(body), "ok");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Comparing the whole received request checks that the returned text and the sent lines are the
  // same text.
  EXPECT_EQ(requests[0],
            ExpectedRequest("GET", c.target, server.origin(), kDefaultAgent, completed, {}));
}

// As these cases show, a default is skipped whenever its name appears anywhere in the completed
// text, with matching case. "X-Content-Type:" suppresses Content-Type, and the "Accept:" inside
// the Referer URL suppresses Accept. A lower-case "referer:" does not stop Referer being added.
// Cookies always get a new line of their own at the end, even when the caller already gave one.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderCompletion,
    ::testing::Values(
        CompletionCase{"Empty", "/c", "", "", std::string("Referer: {url}") + kDefaults},
        CompletionCase{"CookieLast", "/c", "", "a=1; b=2",
                       std::string("Referer: {url}") + kDefaults + "\r\nCookie: a=1; b=2"},
        CompletionCase{"OneCallersLines", "/wb/x.php?up&_r=0.5",
                       "Content-Type: application/octet-stream\r\nReferer: http://r.example/",
                       "",
                       "Content-Type: application/octet-stream\r\nReferer: http://r.example/"
                       "\r\nAccept: */*\r\nAccept-Language: zh-cn"},
        CompletionCase{"LowerCaseRefererIsNotSeen", "/c", "referer: http://r.example/", "",
                       std::string("referer: http://r.example/\r\nReferer: {url}") + kDefaults},
        CompletionCase{"LongerNameCounts", "/c", "X-Content-Type: text/plain", "",
                       "X-Content-Type: text/plain\r\nReferer: {url}\r\nAccept: */*"
                       "\r\nAccept-Language: zh-cn"},
        CompletionCase{"NameInsideTheRefererUrl", "/find?Accept:", "", "",
                       "Referer: {url}\r\nAccept-Language: zh-cn"
                       "\r\nContent-Type: application/x-www-form-urlencoded"},
        CompletionCase{"SecondCookieLine", "/c", "Cookie: old=1", "new=2",
                       std::string("Cookie: old=1\r\nReferer: {url}") + kDefaults +
                           "\r\nCookie: new=2"},
        // The empty line stays in the returned text but never goes out: on
        // the wire it would end the header block early.
        CompletionCase{"TrailingLineBreak", "/c", "X-A: 1\r\n", "",
                       std::string("X-A: 1\r\n\r\nReferer: {url}") + kDefaults},
        CompletionCase{"EmptyLineInside", "/c", "X-A: 1\r\n\r\nX-B: 2", "",
                       std::string("X-A: 1\r\n\r\nX-B: 2\r\nReferer: {url}") + kDefaults}),
    [](const auto& info) { return std::string(info.param.name); });

struct AgentCase {
  const char* name;
  std::string headers;
  // When empty, no User-Agent line is expected, because the caller's own line has taken its place
  // among the header lines.
  std::optional<std::string> agentLine;  // the curl-made User-Agent line; none
                                         // when a line of the caller's replaces it
};

void PrintTo(const AgentCase& c, std::ostream* out) { *out << c.name; }

class AgentOnTheWire : public ::testing::TestWithParam<AgentCase> {};

TEST_P(AgentOnTheWire, ComesFromTheHeadersOrTheDefault) {
  const AgentCase& c = GetParam();
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {})});
  const std::string url = "http://" + server.origin() + "/a";
  HttpExchange exchange;
  exchange.headers = Text(c.headers);

  HttpRequest(Text(url), 0, exchange);

  // None of these cases names Referer, Accept, Accept-Language or Content-Type, so the completed
  // text is always the caller's lines followed by every default.
  const std::string completed = c.headers + "\r\nReferer: " + url + kDefaults;
  EXPECT_EQ(exchange.headers.str(), completed);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0],
            ExpectedRequest("GET", "/a", server.origin(), c.agentLine, completed, {}));
}

// The caller's text is chosen by ChooseAgent. A name that merely ends in "User-Agent:" still
// supplies the agent, yet that line is still sent as an ordinary header.
INSTANTIATE_TEST_SUITE_P(
    Cases, AgentOnTheWire,
    ::testing::Values(
        // The caller's line goes out in its place among the lines, instead of
        // the agent.
        AgentCase{"CallersLineReplacesTheAgent", "X-First: 1\r\nuser-agent: Probe/1.0",
                  std::nullopt},
        AgentCase{"LongerNameGivesTheAgent", "X-User-Agent: Inner/4", "Inner/4"},
        // The agent is then the text after the first colon of the whole
        // header text, several lines long; only its first line goes out.
        AgentCase{"MultiLineAgentIsCut", "X-Note: r\r\nX-User-Agent: Last", "r"}),
    [](const auto& info) { return std::string(info.param.name); });

// Method is the raw integer passed to HttpRequest. PostBytesAfter is what postBytes holds after
// the call, which shows when text is copied into it. For example, a POST with empty bytes and text
// "a=1&b=2" leaves postBytes equal to "a=1&b=2".
struct BodyCase {
  const char* name;
  int method;
  std::string postText;
  std::string postBytes;           // in
  std::string verb;
  std::optional<std::string> sent; // the body on the wire; none for a bare GET
  std::string postBytesAfter;
};

void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

class RequestBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(RequestBody, GoesOutAsGiven) {
  const BodyCase& c = GetParam();
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, "done")});
  const std::string url = "http://" + server.origin() + "/post";
  HttpExchange exchange;
  exchange.postText = Text(c.postText);
  exchange.postBytes.assign(c.postBytes.begin(), c.postBytes.end());

  const ByteSet body = HttpRequest(Text(url), c.method, exchange);

  EXPECT_EQ(AsString(body), "done");
  EXPECT_EQ(AsString(exchange.postBytes), c.postBytesAfter);
  // postText itself is never altered, whichever of text or bytes was sent.
  EXPECT_EQ(exchange.postText.str(), c.postText);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // No caller headers are given, so the completed text is just Referer followed by every default.
  const std::string completed = "Referer: " + url + kDefaults;
  EXPECT_EQ(requests[0], ExpectedRequest(c.verb, "/post", server.origin(), kDefaultAgent,
                                         completed, c.sent));
}

// The explicit length keeps the embedded NUL bytes, which a constructor taking only a char pointer
// would stop at.
const std::string kBinary("\x00\x01\xff\r\n\x00z", 7);
// Big enough that curl would otherwise ask for "100 Continue" first.
const std::string kLarge(2 << 20, 'L');

// Method 0 sends a GET without a body and leaves postBytes untouched. Method 1 sends a POST.
// Method 2, like any other value such as 7, sends a GET that carries the body. When bytes are
// given they are sent in place of the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestBody,
    ::testing::Values(
        BodyCase{"PostNothing", 1, "", "", "POST", "", ""},
        BodyCase{"PostTextBecomesBytes", 1, "a=1&b=2", "", "POST", "a=1&b=2", "a=1&b=2"},
        BodyCase{"PostBytesWinOverText", 1, "ignored", kBinary, "POST", kBinary, kBinary},
        BodyCase{"LargePostWithoutExpect", 1, "", kLarge, "POST", kLarge, kLarge},
        BodyCase{"GetSendsNoBody", 0, "text", "\x01\x02", "GET", std::nullopt, "\x01\x02"},
        BodyCase{"GetWithBody", 2, "q=1", "", "GET", "q=1", "q=1"},
        BodyCase{"AnyOtherMethodIsGetWithBody", 7, "", "raw", "GET", "raw", "raw"}),
    [](const auto& info) { return std::string(info.param.name); });

struct UrlCase {
  const char* name;
  // The expected target is what the request line must carry after the host and port are taken from
  // the URL.
  std::string url;  // {origin} stands for the server's host and port
  std::string target;
};

void PrintTo(const UrlCase& c, std::ostream* out) { *out << c.name; }

class UrlForms : public ::testing::TestWithParam<UrlCase> {};

// Host, port and object come from the URL's parts; the Referer line carries
// the URL exactly as given.
TEST_P(UrlForms, ReachTheServer) {
  const UrlCase& c = GetParam();
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, "here")});
  // As in the completion cases, the port is known only once the server runs, so the origin is
  // substituted here.
  const std::string url = ReplaceAll(c.url, "{origin}", server.origin());
  HttpExchange exchange;

  const ByteSet body = HttpRequest(Text(url), 0, exchange);

  EXPECT_EQ(AsString(body), "here");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0],
            ExpectedRequest("GET", c.target, server.origin(), kDefaultAgent,
                            "Referer: " + url + kDefaults, {}));
}

// A URL with no path asks for "/", and dot segments go out unnormalised, exactly as written.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlForms,
    ::testing::Values(UrlCase{"NoScheme", "{origin}/p?x=1", "/p?x=1"},
                      UrlCase{"SchemeInCapitals", "HTTP://{origin}/Mixed/Case", "/Mixed/Case"},
                      UrlCase{"NoPath", "http://{origin}", "/"},
                      UrlCase{"DotSegmentsKept", "http://{origin}/a/../b", "/a/../b"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
