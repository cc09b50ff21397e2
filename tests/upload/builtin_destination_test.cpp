// The built-in destination: a whole upload URL (http or https, IPv6
// literals included) and, when no picture host was chosen, the link the
// host itself answers with.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_process.h"
#include "tests/support/http_message.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/scripted_server.h"
#include "tests/support/wire.h"
#include "upload/destination.h"
#include "upload/destination_uploader.h"
#include "upload/upload_image.h"

namespace velmora::testing {
namespace {

ByteSet Bytes(const std::string& text) { return ByteSet(text.begin(), text.end()); }

// The environment of a user who points the program at one host.
class BuiltinEnvironment {
 protected:
  ScopedEnv uploadUrl_{"VELMORA_UPLOAD_URL", std::nullopt};
  ScopedEnv uploadHost_{"VELMORA_UPLOAD_HOST", std::nullopt};
  ScopedEnv pictureHost_{"VELMORA_PICTURE_HOST", std::nullopt};
  ScopedEnv token_{"VELMORA_UPLOAD_TOKEN", std::nullopt};
};

class BuiltinHost : public BuiltinEnvironment, public ::testing::Test {};

// VELMORA_UPLOAD_HOST alone at another host: the link is the one that host
// answers, not one at the default picture host.
TEST_F(BuiltinHost, WithoutAPictureHostTheHostsOwnLinkIsTheLink) {
  HostProcess host;
  ScopedEnv upload("VELMORA_UPLOAD_HOST", host.uploadHost());
  const ByteSet picture = Bytes(SamplePng(11));
  const UploadOutcome outcome = UploadWithOutcome(picture, EndpointFromEnvironment());
  ASSERT_FALSE(outcome.failed()) << outcome.detail;
  EXPECT_EQ(outcome.link,
            Text("https://" + host.pictureHost() + "/large/" + Sha256Hex(SamplePng(11)) + ".png"));
}

// The host's reply names how the upload is undone; a DELETE there, with
// no upload token sent along, deletes it, and a second one finds nothing.
TEST_F(BuiltinHost, TheRepliedDeletionLinkDeletesTheUpload) {
  HostProcess host;
  ScopedEnv upload("VELMORA_UPLOAD_HOST", host.uploadHost());
  const UploadOutcome outcome = UploadWithOutcome(Bytes(SamplePng(13)), EndpointFromEnvironment());
  ASSERT_FALSE(outcome.failed()) << outcome.detail;
  ASSERT_TRUE(outcome.deletion.view().starts_with("http://" + host.uploadHost() + "/delete/"))
      << outcome.deletion.str();
  const Deletion deleted = DeleteUpload(BuiltinDestination(), outcome.deletion);
  EXPECT_EQ(deleted.step, Deletion::Step::Deleted) << deleted.problem;
  const Deletion again = DeleteUpload(BuiltinDestination(), outcome.deletion);
  EXPECT_EQ(again.step, Deletion::Step::Failed);
  EXPECT_NE(again.problem.find("404"), std::string::npos) << again.problem;
}

TEST(DeletionNamedByReply, OnlyAnAbsoluteHttpUrlOfVisibleCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"id":"a.png","delete_url":"http://h.example/delete/a.png/u?key=k"})",
       "http://h.example/delete/a.png/u?key=k"},
      {R"({"id":"a.png","delete_url":"https://h.example/d"})", "https://h.example/d"},
      {R"x({"id":"a.png","delete_url":"javascript:alert(1)"})x", ""},
      {R"({"id":"a.png","delete_url":"/delete/a.png"})", ""},
      {R"({"id":"a.png","delete_url":"http://"})", ""},
      {R"({"id":"a.png","delete_url":"http://h.example/a b"})", ""},
      {R"({"id":"a.png","delete_url":"http://h.exa\u001bmple/"})", ""},
      {R"({"id":"a.png","delete_url":["http://h.example/"]})", ""},
      {R"({"id":"a.png"})", ""},
      {"not json", ""},
  };
  for (const auto& [reply, url] : cases) EXPECT_EQ(DeletionNamedByReply(reply), Text(url)) << reply;
  EXPECT_EQ(DeletionNamedByReply(R"({"delete_url":"http://h.example/)" + std::string(9000, 'a') +
                                 R"("})"),
            Text());
}

TEST_F(BuiltinHost, AChosenPictureHostStillMakesTheLink) {
  HostProcess host;
  ScopedEnv upload("VELMORA_UPLOAD_HOST", host.uploadHost());
  ScopedEnv pictures("VELMORA_PICTURE_HOST", "pics.example:9");
  const UploadOutcome outcome = UploadWithOutcome(Bytes(SamplePng(12)), EndpointFromEnvironment());
  ASSERT_FALSE(outcome.failed()) << outcome.detail;
  EXPECT_EQ(outcome.link,
            Text("https://pics.example:9/large/" + Sha256Hex(SamplePng(12)) + ".png"));
}

TEST_F(BuiltinHost, AWholeUploadUrlReachesAnIpv6Listener) {
  HostProcess host(HostProcess::Options{.uploadListener = "[::1]:0"});
  ASSERT_TRUE(host.uploadHost().starts_with("[::1]:")) << host.uploadHost();
  ScopedEnv url("VELMORA_UPLOAD_URL", "http://" + host.uploadHost() + "/upload");
  ScopedEnv ignored("VELMORA_UPLOAD_HOST", "127.0.0.1:1");
  const UploadOutcome outcome = UploadWithOutcome(Bytes(SamplePng(13)), EndpointFromEnvironment());
  ASSERT_FALSE(outcome.failed()) << outcome.detail;
  EXPECT_EQ(outcome.link,
            Text("https://" + host.pictureHost() + "/large/" + Sha256Hex(SamplePng(13)) + ".png"));
}

// Over TLS, verified against the authority the test trusts; the request
// goes to the URL's own path, with the Referer of its own origin.
TEST_F(BuiltinHost, AnHttpsUploadUrlIsVerifiedAndPostedToItsPath) {
  HostProcess host;  // for its certificate, made for localhost by its authority
  ScriptedServer tls(AnswerInTurn(), TlsIdentity{host.dataDir() / "localhost.pem",
                                                 host.dataDir() / "localhost-key.pem"});
  tls.script({HttpReply("HTTP/1.1 200 OK", {},
                        R"({"id":"abc.png","url":"https://cdn.example/p/large/abc.png"})")});
  const std::string origin = "https://localhost:" + std::to_string(tls.port());
  ScopedEnv url("VELMORA_UPLOAD_URL", origin + "/api/v1/upload?x=1");
  {
    ScopedEnv untrusted("VELMORA_CA_FILE", "/dev/null");
    const UploadOutcome refused = UploadWithOutcome(Bytes("x"), EndpointFromEnvironment());
    EXPECT_EQ(refused.failure, UploadFailure::SecureConnection) << refused.detail;
  }
  ScopedEnv trusted("VELMORA_CA_FILE", host.caFile().string());
  const UploadOutcome outcome = UploadWithOutcome(Bytes("x"), EndpointFromEnvironment());
  ASSERT_FALSE(outcome.failed()) << outcome.detail;
  EXPECT_EQ(outcome.link, Text("https://cdn.example/p/large/abc.png"));
  const std::vector<std::string> requests = tls.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(RequestTarget(requests.back()), "/api/v1/upload?x=1");
  EXPECT_EQ(HeaderValue(requests.back(), "Referer"), origin + "/wb/");
}

// A reply's "url" is the link only when it is an https URL of the picture
// itself; anything else leaves the link to the picture host.
TEST(LinkNamedByReply, OnlyAnHttpsUrlEndingInTheIdentifier) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"id":"a.png","url":"https://h.example/large/a.png"})", "https://h.example/large/a.png"},
      {R"({"id":"a.png","url":"https://h.example/a.png"})", "https://h.example/a.png"},
      {R"({"id":"a.png","url":"http://h.example/large/a.png"})", ""},
      {R"({"id":"a.png","url":"https://h.example/large/b.png"})", ""},
      {R"({"id":"a.png","url":"https://h.example/xa.png"})", ""},
      {R"({"id":"a.png","url":"https:///a.png"})", ""},
      {R"({"id":"a.png","url":"https://h.example/large/a.png?x a.png"})", ""},
      {R"({"id":"a.png","url":"https://h.exa\u0001mple/a.png"})", ""},
      {R"({"id":"a.png","url":7})", ""},
      {R"({"id":"a.png")", ""},
  };
  for (const auto& [reply, link] : cases)
    EXPECT_EQ(LinkNamedByReply(reply, "a.png"), Text(link)) << reply;
}

TEST(UploadUrlSetting, HttpOrHttpsWithAHostAndAVisiblePath) {
  for (const char* good : {"http://127.0.0.1:8765/upload", "https://up.example/wb/x.php?up",
                           "http://[::1]:8765/upload", "https://up.example"}) {
    EXPECT_EQ(UploadUrlProblem(good), "") << good;
  }
  for (const char* bad : {"ftp://up.example/", "up.example/upload", "http://up example/",
                          "http://up.example:99999/", "http://[::1/upload", "http://up.example/a b",
                          "http://up.example/#frag", "http://user@up.example/"}) {
    EXPECT_NE(UploadUrlProblem(bad), "") << bad;
  }
}

}  // namespace
}  // namespace velmora::testing
