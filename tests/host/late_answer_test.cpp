// A listener's answer that comes after its connection has ended, at the
// answer deadline, must go nowhere. The next connection very likely gets
// the same descriptor number, and a TLS layer that writes the number it
// was given rather than the socket would send the late reply to it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>

#include "host/tls/certificates.h"
#include "host/server/deferred_reply.h"
#include "host/server/http_server.h"
#include "tests/support/curl_client.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

using host::Reply;
using host::RequestHandler;
using host::RequestHead;

// Holds the answer of every request until the test hands it out, by path.
class HeldAnswers final : public RequestHandler {
 public:
  Start start(const RequestHead& head) override {
    const std::string path(head.path());
    return std::make_unique<host::DeferredReply>([this, path](std::function<void(Reply)> answer) {
      std::lock_guard lock(mutex_);
      held_[path] = std::move(answer);
      arrived_.notify_all();
    });
  }
  Reply refusal(int status, const std::string& message) const override {
    Reply reply;
    reply.status = status;
    reply.body = message;
    return reply;
  }

  bool waitFor(const std::string& path) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return held_.count(path) > 0; });
  }
  void answer(const std::string& path, const std::string& body) {
    std::function<void(Reply)> answer;
    {
      std::lock_guard lock(mutex_);
      answer = std::move(held_.at(path));
    }
    Reply reply;
    reply.headers = {{"Content-Type", "text/plain"}};
    reply.body = body;
    answer(std::move(reply));
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::string, std::function<void(Reply)>> held_;
};

TEST(LateAnswerTest, AnAnswerAfterItsConnectionEndedReachesNoOtherConnection) {
  TempDir data;
  const host::TlsFiles tls = host::EnsureLocalCertificates(data.path());
  host::ConnectionLimits limits;
  limits.answerDeadline = std::chrono::milliseconds(300);
  HeldAnswers handler;
  host::HttpServer server(limits);
  const int port = server.listen({"127.0.0.1", 0}, "pictures", handler, &tls);
  // One loop: the second connection takes the descriptor the first let go.
  server.start(1);
  const std::string origin = "https://127.0.0.1:" + std::to_string(port);

  // The first request outlives its deadline, and its connection ends.
  const CurlReply first = Perform({.url = origin + "/first", .caFile = tls.authority});
  EXPECT_NE(first.code, CURLE_OK) << "a reply came after the deadline: " << first.body;
  ASSERT_TRUE(handler.waitFor("/first"));

  auto second = std::async(std::launch::async, [&] {
    return Perform({.url = origin + "/second", .caFile = tls.authority});
  });
  ASSERT_TRUE(handler.waitFor("/second"));
  // Now the first answer comes, late; then the second, in time.
  handler.answer("/first", "the first answer, too late for anyone");
  handler.answer("/second", "the second answer");

  const CurlReply got = second.get();
  ASSERT_EQ(got.code, CURLE_OK) << got.error;
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "the second answer");
  server.stop();
}

}  // namespace
}  // namespace velmora::testing
