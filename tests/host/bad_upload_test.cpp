// Bodies that are no acceptable picture are refused with a JSON error, and
// nothing of them is kept.

#include <gtest/gtest.h>

#include "tests/support/curl_client.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/host_process.h"

namespace velmora::testing {
namespace {

constexpr std::size_t kLimit = 4096;

struct BadBody {
  std::string name;
  std::string bytes;
  bool chunked;
  long status;
  bool expectContinue = false;
};

void PrintTo(const BadBody& bad, std::ostream* out) { *out << bad.name; }

class BadUploadTest : public ::testing::TestWithParam<BadBody> {};

TEST_P(BadUploadTest, RefusedWithJsonErrorAndNothingStored) {
  HostProcess host({.extraArgs = {"--max-size", std::to_string(kLimit)}});
  const BadBody& bad = GetParam();
  const CurlReply reply = Perform({.url = "http://" + host.uploadHost() + "/wb/x.php?up",
                                   .body = &bad.bytes,
                                   .chunked = bad.chunked,
                                   .expectContinue = bad.expectContinue});
  ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
  EXPECT_EQ(reply.status, bad.status) << reply.body;
  EXPECT_EQ(reply.contentType, "application/json");
  EXPECT_TRUE(reply.body.starts_with("{\"error\": \"")) << reply.body;
  // A client takes the value right after the first colon and quote as the
  // identifier; an error must not offer one.
  EXPECT_EQ(FirstQuotedValue(reply.body), "") << reply.body;
  EXPECT_EQ(FilesIn(host.dataDir() / "pictures"), std::vector<std::string>{});

  // The host is still fine afterwards.
  EXPECT_EQ(Upload(host.uploadHost(), SamplePng(3)).status, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, BadUploadTest,
    ::testing::Values(BadBody{"Empty", "", false, 400},
                      BadBody{"Text", "Hello, this is not a picture at all.\n", false, 415},
                      BadBody{"ShortPngSignature", "\x89PNG\r\n\x1a", false, 415},
                      BadBody{"BarePngSignature", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12),
                              false, 415},
                      BadBody{"PngSignatureAndHeaderOnly",
                              std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) +
                                  std::string(17, '\1'),
                              false, 415},
                      BadBody{"HalfPngSignature", "\x89PNG\r\n" + std::string(100, 'x'), false,
                              415},
                      BadBody{"JustOverLimit", SamplePng(4, kLimit + 1), false, 413},
                      BadBody{"FarOverLimit", SamplePng(5, 64 * kLimit), false, 413},
                      BadBody{"ChunkedOverLimit", SamplePng(6, 4 * kLimit), true, 413},
                      BadBody{"OverLimitAskingToContinue", SamplePng(9, 64 * kLimit), false, 413,
                              true},
                      BadBody{"ChunkedText", std::string(3 * kLimit, 'x'), true, 415}),
    [](const auto& info) { return info.param.name; });

TEST(UploadLimitTest, PictureOfExactlyTheLimitIsAccepted) {
  HostProcess host({.extraArgs = {"--max-size", std::to_string(kLimit)}});
  const CurlReply reply = Upload(host.uploadHost(), SamplePng(7, kLimit));
  EXPECT_EQ(reply.status, 200) << reply.error << reply.body;
}

TEST(UploadWithoutBodyTest, PostWithNoBodyAtAllIsRefusedAtOnce) {
  HostProcess host;
  // No Content-Length and no chunked coding: the request has no body, and
  // the host must not wait for one.
  const CurlReply reply =
      Perform({.url = "http://" + host.uploadHost() + "/wb/x.php?up", .method = "POST"});
  ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
  EXPECT_EQ(reply.status, 400);
  EXPECT_NE(reply.body.find("empty body"), std::string::npos) << reply.body;
  EXPECT_EQ(FilesIn(host.dataDir() / "pictures"), std::vector<std::string>{});
}

TEST(UploadPathTest, OtherPathsAndMethodsAreNotFound) {
  HostProcess host;
  const std::string picture = SamplePng(8);
  for (const char* path : {"/", "/wb/", "/wb/x.php/", "/wb/y.php", "/x.php"}) {
    SCOPED_TRACE(path);
    const CurlReply reply =
        Perform({.url = "http://" + host.uploadHost() + path + "?up", .body = &picture});
    ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(FirstQuotedValue(reply.body), "") << reply.body;
  }
  const CurlReply get = Perform({.url = "http://" + host.uploadHost() + "/wb/x.php?up"});
  EXPECT_EQ(get.status, 404);
  EXPECT_EQ(FilesIn(host.dataDir() / "pictures"), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmora::testing
