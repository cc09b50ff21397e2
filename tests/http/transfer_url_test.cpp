// Which address a request URL sends curl to.
#include "http/transfer_url.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace velmora::testing {
namespace {

TEST(TransferUrl, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://a.example/x?y=1", "http://a.example:80/x?y=1"},
      {"https://a.example/x", "https://a.example:443/x"},
      {"HTTPS://A.Example:8443", "https://a.example:8443/"},
      {"a.example:81/p?q", "http://a.example:81/p?q"},
      {"a.example", "http://a.example:80/"},
      // Five characters decide, not the scheme.
      {"httpsite.example/p", "https://httpsite.example:443/p"},
      {"http://a.example/../Keep/Case", "http://a.example:80/../Keep/Case"},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(TransferUrl(url), expected) << url;
  }
}

}  // namespace
}  // namespace velmora::testing
