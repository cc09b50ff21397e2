// libcurl is opened at run time, so a machine without it (or with another
// library by its name) must give requests that fail with a reason, not a
// program that crashes.
#include "http/curl_library.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velmora::testing {
namespace {

TEST(CurlLibrary, TheSystemLibcurlHasEveryFunction) {
  const CurlLoad load = LoadCurl("libcurl.so.4");
  ASSERT_EQ(load.failure, "");
  CURL* handle = load.functions.easyInit();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(load.functions.easySetopt(handle, CURLOPT_NOSIGNAL, 1L), CURLE_OK);
  load.functions.easyCleanup(handle);
}

struct UnusableCase {
  const char* name;
  const char* soname;
  std::string reason;  // what the failure begins with
};

void PrintTo(const UnusableCase& c, std::ostream* out) { *out << c.name; }

class UnusableLibrary : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(UnusableLibrary, EveryCallFailsAndTheFailureSaysWhy) {
  const CurlLoad load = LoadCurl(GetParam().soname);
  EXPECT_EQ(load.failure.rfind(GetParam().reason, 0), 0u) << load.failure;

  const CurlFunctions& curl = load.functions;
  EXPECT_EQ(curl.easyInit(), nullptr);
  EXPECT_EQ(curl.easyPerform(nullptr), CURLE_FAILED_INIT);
  EXPECT_EQ(curl.easySetopt(nullptr, CURLOPT_URL, "http://127.0.0.1/"), CURLE_FAILED_INIT);
  EXPECT_EQ(curl.slistAppend(nullptr, "Accept: */*"), nullptr);
  EXPECT_EQ(curl.shareInit(), nullptr);
  EXPECT_EQ(curl.url(), nullptr);
  curl.easyCleanup(nullptr);
  curl.slistFreeAll(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, UnusableLibrary,
    ::testing::Values(UnusableCase{"Missing", "libvelmora-no-such-curl.so.4",
                                   "cannot load libvelmora-no-such-curl.so.4: "},
                      // zlib is there on every system that has libcurl: a library, but
                      // not curl.
                      UnusableCase{"NotCurl", "libz.so.1", "libz.so.1 lacks curl_global_init: "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
