// A request may carry its own verb (PUT, PATCH) and its own authority file,
// which a custom uploader's destination uses instead of VELMORA_CA_FILE.
#include <gtest/gtest.h>

#include <string>

#include "http/http_request.h"
#include "tests/http/secure_site.h"
#include "tests/support/http_message.h"
#include "tests/support/scripted_server.h"
#include "tests/support/wire.h"

namespace velmora::testing {
namespace {

TEST(HttpRequestVerb, IsSentInsteadOfPostWithTheBody) {
  for (const std::string verb : {"PUT", "PATCH"}) {
    ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, "done")});
    HttpExchange exchange;
    exchange.verb = verb;
    exchange.postBytes = {'a', 'b', 'c'};
    const ByteSet reply = HttpRequest(Text("http://" + server.origin() + "/x"), 1, exchange);
    EXPECT_EQ(AsString(reply), "done");
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string request = server.requests()[0];
    EXPECT_TRUE(request.starts_with(verb + " /x HTTP/1.1\r\n")) << request;
    EXPECT_EQ(BodyOf(request), "abc");
  }
}

TEST(HttpRequestAuthority, TheExchangesOwnFileIsTrustedAndNothingElseChanges) {
  SecureSite site("DNS:localhost,IP:127.0.0.1");
  SecureSite other("DNS:localhost,IP:127.0.0.1");
  // The variable names another authority: the exchange's own file wins.
  const ScopedEnv trust("VELMORA_CA_FILE", other.caFile().string());
  const Text url("https://" + site.origin() + "/");

  HttpExchange trusted;
  trusted.authorityFile = site.caFile().string();
  EXPECT_EQ(AsString(HttpRequest(url, 0, trusted)), "secure");
  EXPECT_EQ(trusted.failure.code, 0) << trusted.failure.message;
  EXPECT_EQ(trusted.status, 200);

  HttpExchange untrusted;
  EXPECT_TRUE(HttpRequest(url, 0, untrusted).empty());
  EXPECT_NE(untrusted.failure.code, 0);
  EXPECT_EQ(untrusted.status, 0);

  HttpExchange wrong;
  wrong.authorityFile = other.caFile().string();
  EXPECT_TRUE(HttpRequest(url, 0, wrong).empty());
  EXPECT_NE(wrong.failure.code, 0);
}

}  // namespace
}  // namespace velmora::testing
