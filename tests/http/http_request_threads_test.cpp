// Calls share nothing: several threads may request at once, each getting
// its own reply.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/http_request.h"
#include "tests/support/http_message.h"
#include "tests/support/scripted_server.h"
#include "tests/support/wire.h"

namespace velmora::testing {
namespace {

// Each of the four threads gets its own scripted server, whose reply carries that thread's index
// in both body and cookie. A reply or cookie that reached the wrong thread would therefore show up
// as a wrong index in the checks below.
TEST(HttpRequestThreads, ConcurrentCallsKeepTheirOwnReplies) {
  constexpr int kThreads = 4;
  constexpr int kCallsEach = 5;
  std::vector<std::unique_ptr<ScriptedServer>> servers;
  for (int i = 0; i < kThreads; ++i) {
    const std::string tag = "reply " + std::to_string(i);
    servers.push_back(std::make_unique<ScriptedServer>(std::vector<std::string>{
        HttpReply("HTTP/1.1 200 OK", {"Set-Cookie: t=" + std::to_string(i) + ";"}, tag)}));
  }

  // Each thread writes only its own slot of bodies and cookies, so both vectors are filled without
  // a lock. They are read only after every thread has joined.
  std::vector<std::vector<std::string>> bodies(kThreads);
  std::vector<std::vector<std::string>> cookies(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value so each thread keeps its own; everything else is shared by
    // reference.
    threads.emplace_back([&, i] {
      for (int call = 0; call < kCallsEach; ++call) {
        HttpExchange exchange;
        exchange.postText = Text("call=" + std::to_string(call));
        const ByteSet body =
            HttpRequest(Text("http://" + servers[i]->origin() + "/t"), 1, exchange);
        bodies[i].push_back(AsString(body));
        cookies[i].push_back(exchange.cookies.str());
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }

  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(bodies[i], std::vector<std::string>(kCallsEach, "reply " + std::to_string(i)));
    EXPECT_EQ(cookies[i], std::vector<std::string>(kCallsEach, "t=" + std::to_string(i)));
    const auto requests = servers[i]->requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(kCallsEach));
    for (int call = 0; call < kCallsEach; ++call) {
      // The body follows the blank line that ends the headers, so matching call numbers in order
      // shows each thread's calls reached its server one after another.
      EXPECT_TRUE(requests[call].ends_with("\r\n\r\ncall=" + std::to_string(call)));
    }
  }
}

}  // namespace
}  // namespace velmora::testing
