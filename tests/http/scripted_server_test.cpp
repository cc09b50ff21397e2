// What the tests here lean on in their scripted server: stopping ends every
// script at once, whatever it was doing, and never sends a held reply; a
// held reply goes out on release; a client leaving early is counted.
#include "tests/support/scripted_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "tests/support/http_message.h"
#include "tests/support/poll_until.h"
#include "tests/support/raw_connection.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

const std::string kRequest = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nbody";

struct StopCase {
  const char* name;
  std::function<ScriptedServer::Script()> script;
  bool held;  // the server holds its connections
  bool nothingSent;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class ScriptedServerStop : public ::testing::TestWithParam<StopCase> {};

// The client sends a request and then neither reads nor closes: only the
// server's stop can end the conversation. stop() returns only once every
// script has ended (a test that hangs here fails by the suite's timeout).
TEST_P(ScriptedServerStop, EndsTheConversationAtOnce) {
  const StopCase& c = GetParam();
  ScriptedServer server(c.script());
  if (c.held) server.hold();
  RawConnection client(server.origin());
  ASSERT_TRUE(client.send(kRequest));
  if (c.held) {
    ASSERT_TRUE(server.waitUntilHeld());
  } else {
    ASSERT_TRUE(PollUntil([&] { return server.requests().size() == 1u; }));
  }

  server.stop();

  if (c.nothingSent) {
    EXPECT_EQ(client.readAll(), "");
  }
  EXPECT_TRUE(client.closedWithin(60s));
  EXPECT_EQ(server.closedByClient(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptedServerStop,
    ::testing::Values(
        StopCase{"Silent", [] { return Silent(); }, false, true},
        StopCase{"HeldReply", [] { return AnswerInTurn(); }, true, true},
        StopCase{"HeldBody", [] { return StallBodyAfter(2, HttpReply("HTTP/1.1 200 OK", {})); },
                 true, true},
        StopCase{"TrickleWithAnHourBetweenBytes",
                 [] { return Trickle("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", 1h); }, false,
                 false},
        StopCase{"FloodNobodyReads", [] { return Flood("HTTP/1.1 200 OK\r\n\r\n"); }, false,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptedServerHold, AHeldReplyGoesOutOnRelease) {
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, "late")});
  server.hold();
  RawConnection client(server.origin());
  ASSERT_TRUE(client.send("GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  ASSERT_TRUE(server.waitUntilHeld());
  EXPECT_FALSE(client.closedNow());

  server.release();

  EXPECT_EQ(client.readAll(), HttpReply("HTTP/1.1 200 OK", {}, "late"));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(RequestTarget(server.requests()[0]), "/a");
}

TEST(ScriptedServerHold, ARequestHeldInItsBodyIsRecordedAndAnsweredOnRelease) {
  ScriptedServer server(StallBodyAfter(2, HttpReply("HTTP/1.1 201 Created", {})));
  server.hold();
  RawConnection client(server.origin());
  ASSERT_TRUE(client.send(kRequest));
  ASSERT_TRUE(server.waitUntilHeld());
  EXPECT_TRUE(server.requests().empty());

  server.release();

  EXPECT_EQ(client.readAll(), HttpReply("HTTP/1.1 201 Created", {}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], kRequest);
  EXPECT_EQ(BodyOf(server.requests()[0]), "body");
}

// A client hanging up while a script holds or sends is counted once; one
// that leaves between requests is not.
TEST(ScriptedServerClient, LeavingEarlyIsCounted) {
  ScriptedServer silent(Silent());
  {
    RawConnection client(silent.origin());
    ASSERT_TRUE(client.send(kRequest));
    ASSERT_TRUE(PollUntil([&] { return silent.requests().size() == 1u; }));
  }
  EXPECT_TRUE(PollUntil([&] { return silent.closedByClient() == 1u; }));

  ScriptedServer answering({HttpReply("HTTP/1.1 200 OK", {}, "ok")});
  {
    RawConnection client(answering.origin());
    ASSERT_TRUE(client.send(kRequest));
    ASSERT_TRUE(PollUntil([&] { return answering.bytesSent() > 0; }));
  }
  answering.stop();
  EXPECT_EQ(answering.closedByClient(), 0u);
  EXPECT_EQ(answering.connectionCount(), 1u);
}

}  // namespace
}  // namespace velmora::testing
