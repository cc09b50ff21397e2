// Requests driven by an event loop instead of a thread that waits for
// them, seen from a scripted server: the connections stay bounded and
// shared, a retried upload is sent whole again, a transfer held back goes
// on when resumed, and a cancelled one never answers.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "host/s3/s3_client.h"
#include "host/server/asio_transfer_loop.h"
#include "http/aws_sigv4.h"
#include "http/curl_multi_driver.h"
#include "tests/s3/s3_cluster.h"
#include "tests/support/http_message.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "text/unique_fd.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// Points a client at the scripted server with a short retry backoff capped at four times its
// start; for example, the default gives 10 ms first and at most 40 ms.
std::unique_ptr<S3Client> ClientOf(const ScriptedServer& server,
                                   std::chrono::milliseconds backoff = 10ms) {
  S3Config config = ScriptedStoreConfig(server.origin());
  config.firstBackoff = backoff;
  config.maxBackoff = 4 * backoff;
  return MakeClient(config);
}

class OnALoop : public ::testing::Test {
 protected:
  // Runs the loop until `finished` holds, or a guard that only ends a hang.
  template <typename Finished>
  void runUntil(Finished finished) {
    // The 20 s guard only ends a test that hangs; callers then check their own condition and fail
    // there.
    const auto guard = std::chrono::steady_clock::now() + 20s;
    while (!finished() && std::chrono::steady_clock::now() < guard) {
      // `run_for` returns early once the context runs out of work, which leaves it stopped;
      // without `restart` the next slice would not run at all.
      io_.restart();
      // Short 20 ms slices mean `finished()` is checked often, so a test ends soon after its
      // condition holds.
      io_.run_for(20ms);
    }
  }

  boost::asio::io_context io_;
  // Declared after `io_`, so the transfer loop is built from a live context and destroyed before
  // it.
  std::unique_ptr<TransferLoop> loop_ = host::MakeTransferLoop(io_);
};

// The loop's one wake-up follows the last wish made of it: never sooner
// than that wish's time, and never for a wish since replaced or withdrawn.
TEST_F(OnALoop, TheWakeComesForTheLastWishOnlyAndNotBeforeItsTime) {
  std::vector<std::string> woke;
  auto wish = [&](std::chrono::milliseconds delay, std::string name) {
    loop_->wakeAfter(delay, [&woke, name] { woke.push_back(name); });
  };
  auto runFor = [&](std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    runUntil([&] { return std::chrono::steady_clock::now() > until; });
  };

  // Moved later: the earlier time passes without a wake.
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point wokeAt;
  wish(30ms, "near");
  // The wake time is recorded so the next check can show that the replaced 30 ms wish did not fire
  // early.
  loop_->wakeAfter(200ms, [&] {
    woke.push_back("later");
    wokeAt = std::chrono::steady_clock::now();
  });
  runUntil([&] { return !woke.empty(); });
  EXPECT_EQ(woke, std::vector<std::string>{"later"});
  // At least 200 ms must pass, so the first wish, which was due at 30 ms, cannot have fired.
  EXPECT_GE(wokeAt - start, 200ms);

  struct Case {
    const char* what;
    std::function<void()> wishes;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"due now, then withdrawn",
       [&] {
         wish(0ms, "now");
         // The wish is due at once but is withdrawn before the loop runs, so nothing may fire;
         // this shows `wakeAfter` does not run its callback immediately.
         loop_->cancelWake();
       },
       {}},
      {"due later, then withdrawn",
       [&] {
         wish(20ms, "soon");
         loop_->cancelWake();
       },
       {}},
      {"due now, then moved later",
       [&] {
         wish(0ms, "now");
         // Only "soon" is expected: the second wish replaces the first, even though the first was
         // already due.
         wish(40ms, "soon");
       },
       {"soon"}},
      {"far, then moved nearer",
       [&] {
         wish(5000ms, "far");
         // Only "near" is expected within the 300 ms window, so the 5000 ms wish must be replaced
         // and not kept beside the nearer one.
         wish(10ms, "near");
       },
       {"near"}},
      {"a wake that asks for the next one",
       [&] {
         // A wake callback may make a new wish from inside itself, and that wish must still fire.
         loop_->wakeAfter(10ms, [&] {
           woke.push_back("first");
           wish(10ms, "second");
         });
       },
       {"first", "second"}},
  };
  for (const Case& c : cases) {
    woke.clear();
    c.wishes();
    // 300 ms is longer than every delay expected to fire here. The withdrawn and replaced wishes
    // get the same window in which to show they stay silent.
    runFor(300ms);
    EXPECT_EQ(woke, c.expected) << c.what;
  }
}

TEST_F(OnALoop, ManyTransfersShareTheBoundedConnections) {
  // Each of the 20 requests must receive this reply for `ok` to reach 20.
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {"Content-Type: image/png"}, "picture")});
  auto client = ClientOf(server);
  // The test later expects no more than two server connections, which matches the 2 given here.
  CurlMultiDriver multi(*loop_, 2);
  int ok = 0;
  int ended = 0;
  for (int i = 0; i < 20; ++i) {
    // Each transfer gets its own heap buffer, because the sink and the completion both outlive
    // this loop pass; the completion deletes it once the transfer is done.
    std::string* body = new std::string;
    S3GetSinks sinks;
    sinks.onBody = [body](std::string_view piece) {
      body->append(piece);
      return true;
    };
    client->GetObjectOn(multi, "k" + std::to_string(i), {}, std::move(sinks),
                        [&ok, &ended, body](const S3Result<S3GetReply>& got) {
                          // The bool adds 0 or 1, so `ok` counts only transfers that ended with
                          // status 200 and the full body.
                          ok += got && got->status == 200 && *body == "picture";
                          ++ended;
                          delete body;
                        });
  }
  runUntil([&] { return ended == 20; });
  EXPECT_EQ(ok, 20);
  EXPECT_EQ(server.requests().size(), 20u);
  // Twenty requests over at most two connections means the connections were reused.
  EXPECT_LE(server.connectionCount(), 2u);
}

TEST_F(OnALoop, AnUploadRetriedAfter503IsSentWholeAgain) {
  TempDir dir;
  // 100 KiB of random bytes. The body is read from the descriptor opened next.
  const std::string bytes = RandomBytes(100 * 1024);
  const auto file = WriteFile(dir.path() / "picture", bytes);
  const UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ScriptedServer server(
      {HttpReply("HTTP/1.1 503 Slow Down", {}, ""), HttpReply("HTTP/1.1 200 OK", {}, "")});
  auto client = ClientOf(server);
  CurlMultiDriver multi(*loop_, 2);
  std::optional<S3Result<S3PutOutcome>> put;
  // The body's SHA-256 is passed in, and every attempt must carry it in `x-amz-content-sha256`.
  client->PutObjectIfAbsentOn(multi, "pic", fd.get(), "image/png", Sha256Hex(bytes),
                              [&put](const S3Result<S3PutOutcome>& got) { put = got; });
  runUntil([&] { return put.has_value(); });
  ASSERT_TRUE(put && *put) << (put ? DescribeS3Failure(put->failure()) : "no answer");
  EXPECT_TRUE(put->value().written);
  const std::vector<std::string> requests = server.requests();
  // One 503 and then one 200 gives exactly two requests.
  ASSERT_EQ(requests.size(), 2u);
  for (const std::string& request : requests) {
    EXPECT_TRUE(request.starts_with("PUT /pictures/pic HTTP/1.1\r\n"));
    EXPECT_NE(request.find("\r\nIf-None-Match: *\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nx-amz-content-sha256: " + Sha256Hex(bytes) + "\r\n"),
              std::string::npos);
    // Each request must end with the full 100 KiB after the headers. This shows the retry re-read
    // the body from its start rather than continuing where the first attempt's reads stopped.
    EXPECT_TRUE(request.ends_with("\r\n\r\n" + bytes));
  }
}

TEST_F(OnALoop, AHeldBackTransferGoesOnWhenResumedWithNothingLost) {
  // 3 MiB is six half-MiB steps (3145728 / 524288 = 6), so up to six holds can occur and at least
  // five are required.
  const std::string bytes = RandomBytes(3 << 20);
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, bytes)});
  auto client = ClientOf(server);
  CurlMultiDriver multi(*loop_, 2);
  std::string body;
  bool held = false;
  int holds = 0;
  std::shared_ptr<S3Transfer> transfer;
  S3GetSinks sinks;
  sinks.onBody = [&](std::string_view piece) {
    // While `held` is true, `holdBack` reports no room, so any piece that arrives then is a
    // failure.
    EXPECT_FALSE(held) << "bytes came while the receiver had no room";
    body.append(piece);
    // After every half MiB, no room for a while.
    if (body.size() / (512 << 10) > static_cast<std::size_t>(holds)) {
      held = true;
      ++holds;
      // Held for 30 ms. Then `held` clears before `resume`, so the sink accepts the bytes that
      // resuming brings.
      loop_->postAfter(30ms, [&] {
        held = false;
        transfer->resume();
      });
    }
    return true;
  };
  sinks.holdBack = [&held] { return held; };
  std::optional<S3Result<S3GetReply>> got;
  // `transfer` is set before the loop runs, so the posted resume above always finds it.
  transfer = client->GetObjectOn(multi, "pic", {}, std::move(sinks),
                                 [&got](const S3Result<S3GetReply>& result) { got = result; });
  runUntil([&] { return got.has_value(); });
  ASSERT_TRUE(got && *got) << (got ? DescribeS3Failure(got->failure()) : "no answer");
  EXPECT_GE(holds, 5);
  // The comparison uses == so that a failure prints only the two sizes and not megabytes of bytes.
  EXPECT_TRUE(body == bytes) << "the body differs: " << body.size() << " of " << bytes.size();
}

TEST_F(OnALoop, AStoreThatStallsMidBodyIsLeftAtTheSpeedLimitNotRetried) {
  // 100000 bytes announced, 5 sent, then silence: only curl's own timers,
  // run by the loop, can end this transfer.
  ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nfirst"});
  auto client = ClientOf(server);
  CurlMultiDriver multi(*loop_, 2);
  std::string body;
  S3GetSinks sinks;
  sinks.onBody = [&body](std::string_view piece) {
    body.append(piece);
    return true;
  };
  std::optional<S3Result<S3GetReply>> got;
  client->GetObjectOn(multi, "pic", {}, std::move(sinks),
                      [&got](const S3Result<S3GetReply>& result) { got = result; });
  runUntil([&] { return got.has_value(); });
  ASSERT_TRUE(got.has_value()) << "the transfer never ended";
  ASSERT_FALSE(*got);
  // A stalled body ends as a transport failure after one attempt; it is not retried.
  EXPECT_EQ(got->failure().kind, S3FailureKind::kTransport);
  EXPECT_EQ(got->failure().attempts, 1);
  // The five bytes sent before the silence still reach the sink.
  EXPECT_EQ(body, "first");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(OnALoop, ACancelledTransferNeverAnswersAndLeavesTheLoopIdle) {
  // Part of a body, then silence.
  ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nfirst"});
  auto client = ClientOf(server);
  // The driver is held in a unique_ptr so it can be destroyed before the loop is checked for
  // leftover work.
  auto multi = std::make_unique<CurlMultiDriver>(*loop_, 2);
  bool answered = false;
  bool started = false;
  std::shared_ptr<S3Transfer> transfer;
  S3GetSinks sinks;
  sinks.onBody = [&started](std::string_view) {
    started = true;
    return true;
  };
  transfer = client->GetObjectOn(*multi, "pic", {}, std::move(sinks),
                                 [&answered](const S3Result<S3GetReply>&) { answered = true; });
  runUntil([&] { return started; });
  ASSERT_TRUE(started);
  // Cancelled mid-body while the server stays silent, the transfer must never call its completion.
  transfer->cancel();
  // Past the store's low-speed limit, which would end the transfer.
  const auto until = std::chrono::steady_clock::now() + 3s;
  runUntil([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_FALSE(answered);
  // Destroying the driver must take its timers and socket waits with it. `poll` returns the number
  // of handlers it ran, and 0 means none were left.
  multi.reset();
  io_.restart();
  EXPECT_EQ(io_.poll(), 0u) << "work left on the loop once the transfers are gone";
}

TEST_F(OnALoop, ARetryDueAfterItsDriverWentIsNeverMade) {
  TempDir dir;
  const auto file = WriteFile(dir.path() / "picture", RandomBytes(1000));
  const UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ScriptedServer server({HttpReply("HTTP/1.1 503 Slow Down", {}, "")});
  // The retry comes 0.5 to 1 s after the first attempt.
  auto client = ClientOf(server, 1s);
  auto multi = std::make_unique<CurlMultiDriver>(*loop_, 2);
  bool answered = false;
  client->PutObjectIfAbsentOn(*multi, "pic", fd.get(), "image/png", {},
                              [&answered](const S3Result<S3PutOutcome>&) { answered = true; });
  // Waits only until the first attempt reaches the server, so the 503 retry is still pending.
  runUntil([&] { return !server.requests().empty(); });
  // The driver goes away while a retry is scheduled.
  multi.reset();
  // 1.5 s is past the latest retry time stated above, so a retry that was going to be made would
  // have been seen by now.
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  runUntil([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_FALSE(answered);
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace velmora::testing
