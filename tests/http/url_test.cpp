#include "http/url.h"

#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

struct UrlCase {
  const char* url;
  const char* host;
  const char* hostWithPort;
  const char* domain;
  std::int64_t port;
  const char* path;
};

TEST(Url, HostPortAndPathTable) {
  const UrlCase cases[] = {
      {"HTTPS://W.Abc.Xy:8443/A/b?x=1", "w.abc.xy", "w.abc.xy:8443", "abc.xy", 8443, "/A/b?x=1"},
      {"abc.xy", "abc.xy", "abc.xy", "abc.xy", 80, "/"},
      {"Abc.Xy/Pics/1.png", "abc.xy", "abc.xy", "abc.xy", 80, "/Pics/1.png"},
      {"https://abc.xy", "abc.xy", "abc.xy", "abc.xy", 443, "/"},
      {"http://abc.xy:8080/", "abc.xy", "abc.xy:8080", "abc.xy", 8080, "/"},
      {"http://abc.xy:/", "abc.xy", "abc.xy:", "abc.xy", 0, "/"},
      {"HtTpS://abc.xy/x", "abc.xy", "abc.xy", "abc.xy", 443, "/x"},
      // Only the first five bytes decide the secure default.
      {"httpsite.example/x", "httpsite.example", "httpsite.example", "httpsite.example", 443,
       "/x"},
      {"http://abc.xy?q=1", "abc.xy?q=1", "abc.xy?q=1", "abc.xy?q=1", 80, "/"},
      {"abc.xy/go?to=http://d.ef/x", "d.ef", "d.ef", "d.ef", 80, "/x"},
      {"http://127.0.0.1:8765/wb/x.php?up&_r=0.5", "127.0.0.1", "127.0.0.1:8765", "0.1",
       8765, "/wb/x.php?up&_r=0.5"},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(UrlHost(c.url), Text(c.host));
    EXPECT_EQ(UrlHost(c.url, false, true), Text(c.hostWithPort));
    EXPECT_EQ(UrlHost(c.url, true), Text(c.domain));
    EXPECT_EQ(UrlPort(c.url), c.port);
    EXPECT_EQ(UrlPath(c.url), Text(c.path));
  }
}

TEST(Url, DomainOnlyKeepsTheLastTwoLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"localhost", "localhost"}, {"1.2.3.4", "3.4"}, {"abc.xy.", "abc.xy"},
      {"a.b.abc.xy:81/", "abc.xy"},
  };
  for (const auto& [url, domain] : cases) EXPECT_EQ(UrlHost(url, true), Text(domain)) << url;
}

}  // namespace
}  // namespace velmora::testing
