// HTTPS: the peer and its name are always checked, against the system's
// authorities plus those of VELMORA_CA_FILE.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "http/http_request.h"
#include "tests/http/secure_site.h"
#include "tests/support/host_process.h"
#include "tests/support/http_message.h"
#include "tests/support/loopback_port.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire.h"

namespace velmora::testing {
namespace {

const std::string kSpaces(5000, ' ');

bool IsIndexPage(const ByteSet& body) {
  return AsString(body).find("<html") != std::string::npos;
}

struct HostUrlCase {
  const char* name;
  std::string scheme;
};

void PrintTo(const HostUrlCase& c, std::ostream* out) { *out << c.name; }

class TrustedHost : public ::testing::TestWithParam<HostUrlCase> {};

TEST_P(TrustedHost, IndexIsFetchedOverTls) {
  HostProcess host;
  const ScopedEnv trust("VELMORA_CA_FILE", host.caFile().string());
  HttpExchange exchange;

  const ByteSet body =
      HttpRequest(Text(GetParam().scheme + host.pictureHost() + "/"), 0, exchange);

  EXPECT_EQ(exchange.failure.code, 0) << exchange.failure.message;
  EXPECT_EQ(exchange.status, 200);
  EXPECT_TRUE(IsIndexPage(body)) << AsString(body);
  EXPECT_TRUE(exchange.rawReplyHeaders.str().starts_with("HTTP/1.1 200 OK\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Schemes, TrustedHost,
                         ::testing::Values(HostUrlCase{"Lower", "https://"},
                                           HostUrlCase{"Capitals", "HTTPS://"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct UntrustedCase {
  const char* name;
  // VELMORA_CA_FILE; {other} is another authority, {fifo} a FIFO nobody writes to
  std::optional<std::string> caFile;
};

void PrintTo(const UntrustedCase& c, std::ostream* out) { *out << c.name; }

class UntrustedHost : public ::testing::TestWithParam<UntrustedCase> {};

// Without the host's authority the handshake fails: no body, no block, and
// the header text is completed all the same.
TEST_P(UntrustedHost, IsRefused) {
  const UntrustedCase& c = GetParam();
  HostProcess host;
  SecureSite other("DNS:localhost,IP:127.0.0.1");
  TempDir scratch;
  std::optional<std::string> caFile = c.caFile;
  if (caFile == "{other}") {
    caFile = other.caFile().string();
  }
  if (caFile == "{fifo}") {
    caFile = (scratch.path() / "ca.pem").string();
    ASSERT_EQ(::mkfifo(caFile->c_str(), 0600), 0);
  }
  const ScopedEnv trust("VELMORA_CA_FILE", caFile);
  const std::string url = "https://" + host.pictureHost() + "/";
  HttpExchange exchange;

  const ByteSet body = HttpRequest(Text(url), 0, exchange);

  EXPECT_TRUE(body.empty());
  EXPECT_EQ(exchange.failure.code, CURLE_PEER_FAILED_VERIFICATION) << exchange.failure.message;
  EXPECT_EQ(exchange.status, 0);
  EXPECT_EQ(exchange.rawReplyHeaders.str(), kSpaces);
  EXPECT_TRUE(exchange.headers.str().starts_with("Referer: " + url + "\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UntrustedHost,
    ::testing::Values(UntrustedCase{"NoVariable", std::nullopt},
                      UntrustedCase{"EmptyVariable", ""},
                      UntrustedCase{"MissingFile", "/nonexistent/ca.pem"},
                      UntrustedCase{"AnotherAuthority", "{other}"},
                      UntrustedCase{"Fifo", "{fifo}"}),
    [](const auto& info) { return std::string(info.param.name); });

// A broken trust file is named in the failure, and the request is not sent.
TEST(HttpRequestTls, BrokenTrustFileIsNamed) {
  HostProcess host;
  TempDir scratch;
  const std::string caFile = (scratch.path() / "broken.pem").string();
  std::ofstream(caFile) << "-----BEGIN CERTIFICATE-----\nnot base64\n";
  const ScopedEnv trust("VELMORA_CA_FILE", caFile);
  HttpExchange exchange;

  const ByteSet body = HttpRequest(Text("https://" + host.pictureHost() + "/"), 0, exchange);

  EXPECT_TRUE(body.empty());
  EXPECT_EQ(exchange.failure.code, CURLE_SSL_CACERT_BADFILE);
  EXPECT_NE(exchange.failure.message.find(caFile), std::string::npos) << exchange.failure.message;
  EXPECT_EQ(exchange.rawReplyHeaders.str(), kSpaces);
}

// A host started again writes a new authority over the old file, maybe
// within the same clock tick and at the same size: the next request trusts
// the new one.
TEST(HttpRequestTls, TrustFileWrittenAgainInPlaceIsHonoured) {
  SecureSite first("IP:127.0.0.1");
  SecureSite second("IP:127.0.0.1");
  TempDir scratch;
  const std::filesystem::path caFile = scratch.path() / "ca.pem";
  std::filesystem::copy_file(first.caFile(), caFile);
  const ScopedEnv trust("VELMORA_CA_FILE", caFile.string());
  HttpExchange before;
  ASSERT_EQ(AsString(HttpRequest(Text("https://" + first.origin() + "/"), 0, before)), "secure")
      << before.failure.message;

  std::filesystem::copy_file(second.caFile(), caFile,
                             std::filesystem::copy_options::overwrite_existing);
  HttpExchange after;
  const ByteSet body = HttpRequest(Text("https://" + second.origin() + "/"), 0, after);

  EXPECT_EQ(AsString(body), "secure") << after.failure.message;
}

// A trusted authority vouches only for the names in the certificate.
TEST(HttpRequestTls, CertificateForAnotherNameIsRefused) {
  SecureSite server("DNS:other.example");
  const ScopedEnv trust("VELMORA_CA_FILE", server.caFile().string());
  HttpExchange exchange;

  const ByteSet body = HttpRequest(Text("https://" + server.origin() + "/"), 0, exchange);

  EXPECT_TRUE(body.empty());
  EXPECT_EQ(exchange.failure.code, CURLE_PEER_FAILED_VERIFICATION) << exchange.failure.message;
}

TEST(HttpRequestTls, SameServerWithItsNameIsAccepted) {
  SecureSite server("IP:127.0.0.1");
  const ScopedEnv trust("VELMORA_CA_FILE", server.caFile().string());
  HttpExchange exchange;

  const ByteSet body = HttpRequest(Text("https://" + server.origin() + "/"), 0, exchange);

  EXPECT_EQ(AsString(body), "secure") << exchange.failure.message;
}

// The proxy is for plain http: an https request goes straight to the host,
// even when the proxy could not be reached at all.
TEST(HttpRequestTls, HttpsBypassesTheGivenProxy) {
  HostProcess host;
  const ScopedEnv trust("VELMORA_CA_FILE", host.caFile().string());
  HttpExchange exchange;
  exchange.proxy = Text("127.0.0.1:" + std::to_string(UnusedPort()));

  const ByteSet body = HttpRequest(Text("https://" + host.pictureHost() + "/"), 0, exchange);

  EXPECT_EQ(exchange.failure.code, 0) << exchange.failure.message;
  EXPECT_TRUE(IsIndexPage(body));
}

// Each hop picks its route by its own scheme: the plain-http request goes
// through the proxy, the https one it redirects to does not. The proxy is a
// stand-in that answers the plain request itself; the origin it names has
// nothing listening, so only the proxy could have answered.
TEST(HttpRequestTls, RedirectFromHttpToHttpsLeavesTheProxy) {
  HostProcess host;
  const ScopedEnv trust("VELMORA_CA_FILE", host.caFile().string());
  ScriptedServer proxy(
      {HttpReply("HTTP/1.1 302 Found", {"Location: https://" + host.pictureHost() + "/"})});
  HttpExchange exchange;
  exchange.proxy = Text(proxy.origin());
  const std::string start = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/go";

  const ByteSet body = HttpRequest(Text(start), 0, exchange);

  EXPECT_EQ(exchange.failure.code, 0) << exchange.failure.message;
  EXPECT_EQ(exchange.status, 200);
  EXPECT_TRUE(IsIndexPage(body));
  // One request in the proxy's form, and no CONNECT for the https hop.
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(RequestTarget(requests[0]), start) << requests[0];
}

// Leaving TLS for plain http on a redirect would send the request in the
// clear: the redirect reply itself comes back instead.
TEST(HttpRequestTls, RedirectFromHttpsToHttpIsNotFollowed) {
  ScriptedServer plain({HttpReply("HTTP/1.1 200 OK", {}, "clear")});
  SecureSite server("IP:127.0.0.1", "http://" + plain.origin() + "/");
  const ScopedEnv trust("VELMORA_CA_FILE", server.caFile().string());
  HttpExchange exchange;

  const ByteSet body = HttpRequest(Text("https://" + server.origin() + "/away"), 0, exchange);

  EXPECT_EQ(AsString(body), "leaving");
  EXPECT_EQ(exchange.status, 302);
  EXPECT_EQ(exchange.failure.code, CURLE_UNSUPPORTED_PROTOCOL);
  EXPECT_EQ(exchange.replyHeaders.str(), "http://" + plain.origin() + "/");
  EXPECT_TRUE(plain.requests().empty());
}

}  // namespace
}  // namespace velmora::testing
