// The caller's proxy carries plain-http requests; proxies from the
// environment never do.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "http/http_request.h"
#include "tests/http/tiny_proxy.h"
#include "tests/support/http_message.h"
#include "tests/support/loopback_port.h"
#include "tests/support/scripted_server.h"
#include "tests/support/wire.h"

namespace velmora::testing {
namespace {

// tinyproxy names itself in a Via line of every request it forwards.
bool CameThroughTinyproxy(const std::string& request) {
  const std::size_t via = request.find("\r\nVia: ");
  return via != std::string::npos && request.find("tinyproxy", via) != std::string::npos;
}

TEST(HttpRequestProxy, GivenProxyCarriesThePlainHttpRequest) {
  TinyProxy proxy;
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {"Set-Cookie: p=1;"}, "proxied")});
  HttpExchange exchange;
  exchange.proxy = Text(proxy.address());

  const ByteSet body = HttpRequest(Text("http://" + server.origin() + "/p"), 0, exchange);

  EXPECT_EQ(AsString(body), "proxied") << exchange.failure.message << "\n" << proxy.log();
  EXPECT_EQ(exchange.status, 200);
  EXPECT_EQ(exchange.cookies.str(), "p=1");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(CameThroughTinyproxy(requests[0])) << requests[0];
}

TEST(HttpRequestProxy, EveryPlainHttpHopGoesThroughTheProxy) {
  TinyProxy proxy;
  ScriptedServer server;
  server.script({HttpReply("HTTP/1.1 302 Found", {"Location: http://" + server.origin() + "/b"}),
                 HttpReply("HTTP/1.1 200 OK", {}, "second")});
  HttpExchange exchange;
  exchange.proxy = Text(proxy.address());

  const ByteSet body = HttpRequest(Text("http://" + server.origin() + "/a"), 0, exchange);

  EXPECT_EQ(AsString(body), "second") << exchange.failure.message;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(CameThroughTinyproxy(requests[0])) << requests[0];
  EXPECT_TRUE(CameThroughTinyproxy(requests[1])) << requests[1];
}

// Proof that the proxy is the route: one that is not there fails the request.
TEST(HttpRequestProxy, UnreachableProxyFailsTheRequest) {
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, "direct")});
  HttpExchange exchange;
  exchange.proxy = Text("127.0.0.1:" + std::to_string(UnusedPort()));

  const ByteSet body = HttpRequest(Text("http://" + server.origin() + "/p"), 0, exchange);

  EXPECT_TRUE(body.empty());
  EXPECT_EQ(exchange.failure.code, CURLE_COULDNT_CONNECT);
  EXPECT_TRUE(server.requests().empty());
}

struct EnvironmentCase {
  const char* name;
  const char* variable;
  std::optional<std::string> proxy;  // HttpExchange::proxy
};

void PrintTo(const EnvironmentCase& c, std::ostream* out) { *out << c.name; }

class EnvironmentProxy : public ::testing::TestWithParam<EnvironmentCase> {};

// The environment names a stand-in proxy that would answer anything; it
// hears nothing, and the request reaches the server in its direct form.
TEST_P(EnvironmentProxy, IsIgnored) {
  const EnvironmentCase& c = GetParam();
  ScriptedServer proxy({HttpReply("HTTP/1.1 200 OK", {}, "through the proxy")});
  const ScopedEnv variable(c.variable, "http://" + proxy.origin());
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, "direct")});
  HttpExchange exchange;
  if (c.proxy) {
    exchange.proxy = Text(*c.proxy);
  }

  const ByteSet body = HttpRequest(Text("http://" + server.origin() + "/p"), 0, exchange);

  EXPECT_EQ(AsString(body), "direct") << exchange.failure.message;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(CameThroughTinyproxy(requests[0])) << requests[0];
  EXPECT_EQ(RequestTarget(requests[0]), "/p") << requests[0];
  EXPECT_TRUE(proxy.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentProxy,
    ::testing::Values(EnvironmentCase{"HttpProxy", "http_proxy", std::nullopt},
                      EnvironmentCase{"AllProxy", "ALL_PROXY", std::nullopt},
                      EnvironmentCase{"LowerAllProxy", "all_proxy", std::nullopt},
                      EnvironmentCase{"EmptyGivenProxy", "http_proxy", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// NO_PROXY is the environment's too: it does not turn the caller's proxy off.
TEST(HttpRequestProxy, NoProxyVariableDoesNotBypassTheGivenProxy) {
  TinyProxy proxy;
  const ScopedEnv noProxy("NO_PROXY", "127.0.0.1,localhost");
  const ScopedEnv lowerNoProxy("no_proxy", "*");
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, "proxied")});
  HttpExchange exchange;
  exchange.proxy = Text(proxy.address());

  HttpRequest(Text("http://" + server.origin() + "/p"), 0, exchange);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(CameThroughTinyproxy(requests[0])) << requests[0];
}

}  // namespace
}  // namespace velmora::testing
