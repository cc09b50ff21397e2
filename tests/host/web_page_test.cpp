// The upload page on the upload listener: its paths answer the files
// built into the host, each with its type, under the page's own policy,
// over real HTTP against the real host.

#include "host/ingest/web_page.h"

#include <gtest/gtest.h>

#include "tests/support/curl_client.h"
#include "tests/support/host_process.h"

namespace velmora::testing {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Asset {
  const char* path;
  const char* type;
  const char* part;  // something the file holds
};

TEST(WebPage, EachPathAnswersItsFileWithItsTypeAndThePolicy) {
  HostProcess host;
  const std::string policy =
      "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' https://" +
      host.pictureHost() +
      "; connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
  const Asset assets[] = {
      {"/", "text/html; charset=utf-8", "<script src=\"/web/app.js\" defer></script>"},
      {"/web/app.js", "text/javascript; charset=utf-8", "XMLHttpRequest"},
      {"/web/app.css", "text/css; charset=utf-8", "@media"},
  };
  for (const Asset& asset : assets) {
    SCOPED_TRACE(asset.path);
    const CurlReply reply = Perform({.url = "http://" + host.uploadHost() + asset.path});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, asset.type);
    EXPECT_TRUE(Contains(reply.body, asset.part));
    EXPECT_EQ(FieldOf(reply.head, "Content-Security-Policy"), policy);
    EXPECT_EQ(FieldOf(reply.head, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(FieldOf(reply.head, "Referrer-Policy"), "no-referrer");

    const CurlReply head =
        Perform({.url = "http://" + host.uploadHost() + asset.path, .headOnly = true});
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.contentLength, static_cast<curl_off_t>(reply.body.size()));
    EXPECT_EQ(head.contentType, asset.type);
  }
}

TEST(WebPage, ThePageHoldsNoInlineScriptOrStyle) {
  HostProcess host;
  const std::string page = Perform({.url = "http://" + host.uploadHost() + "/"}).body;
  EXPECT_FALSE(Contains(page, "<script>"));
  EXPECT_FALSE(Contains(page, "<style"));
  EXPECT_FALSE(Contains(page, " style="));
  EXPECT_FALSE(Contains(page, " on"));  // no onclick=..., onload=...
  EXPECT_FALSE(Contains(page, "http://"));
  EXPECT_FALSE(Contains(page, "https://"));
}

TEST(WebPage, OtherMethodsAndPathsAreNotFound) {
  HostProcess host;
  static const std::string kEmpty;
  EXPECT_EQ(Perform({.url = "http://" + host.uploadHost() + "/", .method = "POST", .body = &kEmpty})
                .status,
            404);
  EXPECT_EQ(Perform({.url = "http://" + host.uploadHost() + "/web/other.js"}).status, 404);
  EXPECT_EQ(Perform({.url = "http://" + host.uploadHost() + "/app.js"}).status, 404);
}

TEST(WebPage, ThePublicPictureAddressIsTheOnlyOtherPictureSource) {
  HostProcess host({.extraArgs = {"--public-url", "https://pictures.example.org/base"}});
  const CurlReply reply = Perform({.url = "http://" + host.uploadHost() + "/"});
  EXPECT_TRUE(Contains(FieldOf(reply.head, "Content-Security-Policy"),
                       "img-src 'self' https://pictures.example.org;"));
}

struct OriginCase {
  const char* link;
  const char* origin;  // "" for none
};

TEST(WebPage, LinkOriginKeepsSchemeHostAndPortOnly) {
  const OriginCase cases[] = {
      {"https://localhost:8766", "https://localhost:8766"},
      {"https://pictures.example.org/base/", "https://pictures.example.org"},
      {"http://[::1]:8766?x", "http://[::1]:8766"},
      {"ftp://example.org", ""},
      {"https://", ""},
      {"https://a.org;script-src *", ""},
      {"https://a.org 'unsafe-inline'", ""},
  };
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(host::LinkOrigin(c.link).value_or(""), c.origin);
  }
}

}  // namespace
}  // namespace velmora::testing
