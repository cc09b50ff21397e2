// How a request tells its caller how much of the body went out: the
// throttle's rules on a clock of the test's own, then a real POST over
// loopback watched from the thread that makes it.
#include "http/send_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http/http_request.h"
#include "tests/support/http_message.h"
#include "tests/support/scripted_server.h"
#include "text/text_ops.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using Clock = SendProgressThrottle::Clock;

struct Offer {
  std::int64_t sent;
  std::int64_t total;
  std::chrono::milliseconds at;  // after the clock's start
};

struct ThrottleCase {
  const char* name;
  std::vector<Offer> offers;
  std::vector<std::pair<std::int64_t, std::int64_t>> reported;
};
void PrintTo(const ThrottleCase& c, std::ostream* out) { *out << c.name; }

class Throttle : public ::testing::TestWithParam<ThrottleCase> {};

TEST_P(Throttle, PassesOnWhatTheRulesAllow) {
  std::vector<std::pair<std::int64_t, std::int64_t>> reported;
  const SendProgress observer = [&](std::int64_t sent, std::int64_t total) {
    reported.emplace_back(sent, total);
  };
  SendProgressThrottle throttle(&observer, 100ms);
  const Clock::time_point start{};
  for (const Offer& offer : GetParam().offers) {
    throttle.Offer(offer.sent, offer.total, start + offer.at);
  }
  EXPECT_EQ(reported, GetParam().reported);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Throttle,
    ::testing::Values(
        ThrottleCase{"NothingBeforeTheSizeIsKnown", {{0, 0, 0ms}, {0, 0, 500ms}}, {}},
        ThrottleCase{"FirstKnownCountAtOnce", {{0, 0, 0ms}, {0, 1000, 1ms}}, {{0, 1000}}},
        ThrottleCase{"CountsInsideTheIntervalAreDropped",
                     {{0, 1000, 0ms}, {100, 1000, 10ms}, {200, 1000, 99ms}, {300, 1000, 100ms}},
                     {{0, 1000}, {300, 1000}}},
        ThrottleCase{"NoNewBytesNoReport",
                     {{500, 1000, 0ms}, {500, 1000, 300ms}, {500, 1000, 900ms}},
                     {{500, 1000}}},
        ThrottleCase{"TheWholeBodyIsAlwaysReportedOnce",
                     {{0, 1000, 0ms}, {1000, 1000, 1ms}, {1000, 1000, 500ms}, {1000, 1000, 900ms}},
                     {{0, 1000}, {1000, 1000}}},
        ThrottleCase{"MoreThanTheTotalIsTheTotal", {{1200, 1000, 0ms}}, {{1000, 1000}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThrottleRestart, ANewHopIsReportedFromItsStart) {
  std::vector<std::int64_t> sent;
  const SendProgress observer = [&](std::int64_t bytes, std::int64_t) { sent.push_back(bytes); };
  SendProgressThrottle throttle(&observer, 100ms);
  throttle.Offer(10, 10, Clock::time_point{});
  throttle.Restart();
  throttle.Offer(0, 10, Clock::time_point{} + 1ms);
  throttle.Offer(10, 10, Clock::time_point{} + 2ms);
  EXPECT_EQ(sent, (std::vector<std::int64_t>{10, 0, 10}));
}

TEST(ThrottleObserver, NoneOrAThrowingOneIsHarmless) {
  SendProgressThrottle none(nullptr);
  none.Offer(1, 2);
  const SendProgress empty;
  SendProgressThrottle emptyObserver(&empty);
  emptyObserver.Offer(1, 2);
  const SendProgress throwing = [](std::int64_t, std::int64_t) {
    throw std::runtime_error("a broken view");
  };
  SendProgressThrottle throwingObserver(&throwing);
  EXPECT_NO_THROW(throwingObserver.Offer(1, 2));
}

// A body of several megabytes over loopback: the reports come on the
// thread that runs the request, never go back, and end with the whole body.
TEST(SendProgressOnTheWire, ReportsTheBodyGoingOutOnTheCallersThread) {
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, "done")});
  const std::size_t size = 6 * 1024 * 1024 + 17;
  HttpExchange exchange;
  exchange.postBytes = ByteSet(size, 0x5a);
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  bool otherThread = false;
  const std::thread::id caller = std::this_thread::get_id();
  exchange.sendProgress = [&](std::int64_t sent, std::int64_t total) {
    if (std::this_thread::get_id() != caller) otherThread = true;
    reports.emplace_back(sent, total);
  };
  const ByteSet reply = HttpRequest(Text("http://" + server.origin() + "/up"), 1, exchange);
  EXPECT_EQ(ToText(reply), Text("done"));
  EXPECT_EQ(exchange.failure.code, 0) << exchange.failure.message;
  EXPECT_FALSE(otherThread);
  ASSERT_FALSE(reports.empty());
  for (std::size_t k = 0; k < reports.size(); ++k) {
    EXPECT_EQ(reports[k].second, static_cast<std::int64_t>(size));
    if (k > 0) {
      EXPECT_GT(reports[k].first, reports[k - 1].first);
    }
  }
  EXPECT_EQ(reports.back().first, static_cast<std::int64_t>(size));
  EXPECT_EQ(server.requests().at(0).size() - server.requests().at(0).find("\r\n\r\n") - 4, size);
}

// A GET sends no body: nothing is reported.
TEST(SendProgressOnTheWire, AGetReportsNothing) {
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, "page")});
  HttpExchange exchange;
  int calls = 0;
  exchange.sendProgress = [&](std::int64_t, std::int64_t) { ++calls; };
  HttpRequest(Text("http://" + server.origin() + "/"), 0, exchange);
  EXPECT_EQ(exchange.status, 200);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace velmora::testing
