// What HttpRequest does with replies that would hold it or flood it: the
// reply body limit and the reply deadline end the transfer with a named
// failure; what was read before a failure in the reply stays the caller's.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "http/http_request.h"
#include "tests/support/http_message.h"
#include "tests/support/poll_until.h"
#include "tests/support/scripted_server.h"
#include "tests/support/wire.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

const std::string kSpaces(5000, ' ');

struct Result {
  ByteSet body;
  HttpExchange exchange;
};

// Runs the request on a thread of its own: a request that hangs fails the
// test instead of holding it (the bound only ends such a hang).
std::optional<Result> RequestOrGiveUp(const std::string& url, HttpExchange exchange) {
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> done = promise->get_future();
  std::thread([promise, url, exchange]() mutable {
    Result result;
    result.body = HttpRequest(Text(url), 1, exchange);
    result.exchange = std::move(exchange);
    promise->set_value(std::move(result));
  }).detach();
  if (done.wait_for(120s) != std::future_status::ready) return std::nullopt;
  return done.get();
}

struct FloodCase {
  const char* name;
  std::string head;
};

void PrintTo(const FloodCase& c, std::ostream* out) { *out << c.name; }

class ReplyLimit : public ::testing::TestWithParam<FloodCase> {};

// A 400 MB reply, declared or not, is given up at the limit: the client
// closes the connection long before the server is through, and holds no
// more than the limit.
TEST_P(ReplyLimit, EndsTheTransferAndNamesTheLimit) {
  ScriptedServer server(Flood(GetParam().head));
  HttpExchange exchange;
  exchange.replyLimit = 1024 * 1024;
  const auto result = RequestOrGiveUp("http://" + server.origin() + "/big", exchange);
  ASSERT_TRUE(result.has_value()) << "the request hung";
  EXPECT_EQ(result->exchange.failure.code, CURLE_FILESIZE_EXCEEDED);
  EXPECT_NE(result->exchange.failure.message.find("larger than 1048576 bytes"), std::string::npos)
      << result->exchange.failure.message;
  EXPECT_EQ(result->exchange.status, 200);
  EXPECT_LE(result->body.size(), 1024u * 1024u);
  ASSERT_TRUE(PollUntil([&] { return server.closedByClient() == 1u; }));
  EXPECT_LT(server.bytesSent(), 64u * 1024 * 1024);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyLimit,
    ::testing::Values(FloodCase{"Declared", "HTTP/1.1 200 OK\r\nContent-Length: 419430400\r\n\r\n"},
                      FloodCase{"UntilClose", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyLimit, NoneByDefault) {
  const std::string body(3 * 1024 * 1024, 'b');
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, body)});
  HttpExchange exchange;
  const ByteSet got = HttpRequest(Text("http://" + server.origin() + "/"), 0, exchange);
  EXPECT_EQ(exchange.failure.code, 0);
  EXPECT_EQ(got.size(), body.size());
}

// A server trickling its reply a byte at a time keeps the low-speed limit
// content forever; the deadline ends it, and what came so far is kept.
TEST(ReplyDeadline, EndsATricklingReplyKeepingWhatCame) {
  ScriptedServer server(
      Trickle("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nX-Slow: yes\r\n\r\n", 200ms));
  HttpExchange exchange;
  exchange.replyDeadlineSeconds = 2;
  const auto result = RequestOrGiveUp("http://" + server.origin() + "/slow", exchange);
  ASSERT_TRUE(result.has_value()) << "the request hung";
  EXPECT_EQ(result->exchange.failure.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_NE(result->exchange.failure.message.find("within 2 s"), std::string::npos)
      << result->exchange.failure.message;
  EXPECT_EQ(result->exchange.status, 200);
  EXPECT_FALSE(result->body.empty());
  EXPECT_LT(result->body.size(), 1000000u);
  EXPECT_EQ(result->exchange.rawReplyHeaders.str(),
            "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nX-Slow: yes\r\n");
  EXPECT_TRUE(PollUntil([&] { return server.closedByClient() == 1u; }));
}

// A server that takes the request and never answers: no reply began, so
// nothing is kept.
TEST(ReplyDeadline, EndsASilentServer) {
  ScriptedServer server(Silent());
  HttpExchange exchange;
  exchange.replyDeadlineSeconds = 1;
  exchange.postBytes = {'p', 'i', 'c'};
  const auto result = RequestOrGiveUp("http://" + server.origin() + "/silent", exchange);
  ASSERT_TRUE(result.has_value()) << "the request hung";
  EXPECT_EQ(result->exchange.failure.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(result->exchange.status, 0);
  EXPECT_TRUE(result->body.empty());
  EXPECT_EQ(result->exchange.rawReplyHeaders.str(), kSpaces);
  EXPECT_EQ(server.requests().size(), 1u);
}

// A host busy storing a picture sends nothing once the body is in: longer
// than the stall window is still within the reply's deadline, and the reply
// that comes then is the request's, not a failure.
TEST(ReplyDeadline, OutlastsTheStallWindowOnceTheBodyIsSent) {
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, "stored")});
  server.hold();
  HttpExchange exchange;
  exchange.postBytes = {'p', 'i', 'c'};
  exchange.stallSeconds = 1;
  exchange.replyDeadlineSeconds = 10;
  auto pending = std::async(std::launch::async, [&server, exchange] {
    return RequestOrGiveUp("http://" + server.origin() + "/upload", exchange);
  });
  ASSERT_TRUE(server.waitUntilHeld());
  // The host stays silent for three stall windows before it answers.
  const auto heldAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(PollUntil([&] { return std::chrono::steady_clock::now() - heldAt >= 3s; }));
  server.release();
  const auto result = pending.get();
  ASSERT_TRUE(result.has_value()) << "the request hung";
  EXPECT_EQ(result->exchange.failure.code, 0) << result->exchange.failure.message;
  EXPECT_EQ(result->exchange.status, 200);
  EXPECT_EQ(std::string(result->body.begin(), result->body.end()), "stored");
}

struct SendStallCase {
  const char* name;
  long replyDeadlineSeconds;
};

void PrintTo(const SendStallCase& c, std::ostream* out) { *out << c.name; }

class SendStall : public ::testing::TestWithParam<SendStallCase> {};

// A host that stops reading in the middle of the body is still given up on,
// with or without a reply deadline: the stall window only grows to cover
// the deadline.
TEST_P(SendStall, EndsTheTransfer) {
  ScriptedServer server(StallBodyAfter(1024 * 1024, HttpReply("HTTP/1.1 200 OK", {}, "late")));
  server.hold();
  HttpExchange exchange;
  exchange.postBytes = ByteSet(8 * 1024 * 1024, 0x42);
  exchange.stallSeconds = 1;
  exchange.replyDeadlineSeconds = GetParam().replyDeadlineSeconds;
  const auto result = RequestOrGiveUp("http://" + server.origin() + "/upload", exchange);
  server.release();
  ASSERT_TRUE(result.has_value()) << "the request hung";
  EXPECT_EQ(result->exchange.failure.code, CURLE_OPERATION_TIMEDOUT)
      << result->exchange.failure.message;
  EXPECT_EQ(result->exchange.status, 0);
  EXPECT_TRUE(result->body.empty());
}

INSTANTIATE_TEST_SUITE_P(Deadlines, SendStall,
                         ::testing::Values(SendStallCase{"NoReplyDeadline", 0},
                                           SendStallCase{"ShortReplyDeadline", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The reading step appends every piece until a read delivers 0, and a read
// that fails delivers 0: a reply cut in its body keeps the bytes that came
// and its header block, with the cut named beside them.
TEST(ReplyCut, BytesAndHeaderBlockReadBeforeTheCutStay) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nSet-Cookie: k=v; Path=/\r\n";
  const std::string forty(40, 'f');
  ScriptedServer server(AnswerOnce(head + "\r\n" + forty));  // then the connection closes
  HttpExchange exchange;
  const auto result = RequestOrGiveUp("http://" + server.origin() + "/cut", exchange);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(AsString(result->body), forty);
  EXPECT_EQ(result->exchange.rawReplyHeaders.str(), head);
  EXPECT_EQ(result->exchange.replyHeaders.str(), head);
  EXPECT_EQ(result->exchange.cookies.str(), "k=v");
  EXPECT_EQ(result->exchange.status, 200);
  EXPECT_EQ(result->exchange.failure.code, CURLE_PARTIAL_FILE);
  EXPECT_FALSE(result->exchange.failure.message.empty());
}

// Cut inside the header block: no block was whole, so none is delivered.
TEST(ReplyCut, InsideTheHeaderBlockGivesNoBlock) {
  ScriptedServer server(AnswerOnce("HTTP/1.1 200 OK\r\nContent-Len"));
  HttpExchange exchange;
  const auto result = RequestOrGiveUp("http://" + server.origin() + "/cut", exchange);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->body.empty());
  EXPECT_EQ(result->exchange.rawReplyHeaders.str(), kSpaces);
  EXPECT_NE(result->exchange.failure.code, 0);
}

// A request nobody wants any more ends without waiting for a host that
// never answers, whether it is still sending or waiting for the reply; the
// caller is asked over and over while it waits, not once.
TEST(NoLongerWanted, EndsTheRequestWhereverItWaits) {
  for (const bool bigBody : {false, true}) {
    SCOPED_TRACE(bigBody ? "while sending 64 MiB" : "while waiting for the reply");
    ScriptedServer server(bigBody ? StallBodyAfter(4096, "") : Silent());
    if (bigBody) server.hold();
    auto asked = std::make_shared<std::atomic<int>>(0);
    HttpExchange exchange;
    exchange.postBytes = ByteSet(bigBody ? 64 << 20 : 10, 0x41);
    exchange.stillWanted = [asked] { return ++*asked < 3; };
    const auto result = RequestOrGiveUp("http://" + server.origin() + "/x", exchange);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exchange.failure.code, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(result->exchange.failure.message, "no longer wanted");
    EXPECT_EQ(result->exchange.status, 0);
    EXPECT_TRUE(result->body.empty());
    EXPECT_EQ(asked->load(), 3);
  }
}

}  // namespace
}  // namespace velmora::testing
