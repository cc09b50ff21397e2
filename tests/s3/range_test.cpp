// Ranged GETs pass the store's status and Content-Range through, so the
// host can answer 206 and 416 the way the folder store does.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "host/s3/s3_client.h"
#include "tests/s3/s3_cluster.h"
#include "tests/s3/s3_test_requests.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

// The object is 1000 bytes long, which is the total after the slash in every expected
// Content-Range.
constexpr std::size_t kSize = 1000;

struct RangeCase {
  const char* name;
  std::string range;
  long status;
  std::size_t first;  // of the bytes that come back
  std::size_t count;
  std::string contentRange;
};

void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.name; }

class Ranges : public ::testing::TestWithParam<RangeCase> {
 protected:
  // Runs once for all cases: one client and one stored object are shared. The statics are raw
  // pointers, released here and freed in TearDownTestSuite.
  static void SetUpTestSuite() {
    // The temp dir only needs to outlive the upload, so it is local to this setup.
    TempDir dir;
    client_ = MakeClient(ClusterConfig()).release();
    bytes_ = new std::string(RandomBytes(kSize));
    S3Result<S3PutOutcome> put =
        PutObject(*client_, "ranged", WriteFile(dir.path() / "ranged", *bytes_), "image/gif");
    ASSERT_TRUE(put) << DescribeS3Failure(put.failure());
  }
  static void TearDownTestSuite() {
    delete client_;
    delete bytes_;
  }
  static S3Client* client_;
  static std::string* bytes_;
};
S3Client* Ranges::client_ = nullptr;
std::string* Ranges::bytes_ = nullptr;

TEST_P(Ranges, PassStatusHeadersAndBytesThrough) {
  const RangeCase& c = GetParam();
  std::string body;
  S3GetSinks sinks;
  sinks.onBody = [&body](std::string_view piece) {
    body.append(piece);
    return true;
  };
  S3GetRequest request;
  request.range = c.range;
  S3Result<S3GetReply> reply = client_->GetObject("ranged", request, sinks);
  ASSERT_TRUE(reply) << DescribeS3Failure(reply.failure());
  EXPECT_EQ(reply->status, c.status);
  // An absent header becomes "", which matches the cases that expect no Content-Range.
  EXPECT_EQ(FindHeader(reply->headers, "content-range").value_or(""), c.contentRange);
  // `substr(first, count)` gives the expected bytes; the 416 case has count 0, so its body must be
  // empty.
  EXPECT_TRUE(body == bytes_->substr(c.first, c.count))
      << "got " << body.size() << " bytes, wanted " << c.count;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Ranges,
    ::testing::Values(RangeCase{"Whole", "", 200, 0, kSize, ""},
                      RangeCase{"FirstTen", "bytes=0-9", 206, 0, 10, "bytes 0-9/1000"},
                      RangeCase{"Middle", "bytes=100-199", 206, 100, 100, "bytes 100-199/1000"},
                      RangeCase{"OpenEnded", "bytes=990-", 206, 990, 10, "bytes 990-999/1000"},
                      RangeCase{"Suffix", "bytes=-5", 206, 995, 5, "bytes 995-999/1000"},
                      RangeCase{"PastTheEndIsCut", "bytes=995-5000", 206, 995, 5,
                                "bytes 995-999/1000"},
                      RangeCase{"StartBeyondTheEnd", "bytes=1000-", 416, 0, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RangeHeader, WithALineBreakIsRefusedBeforeSending) {
  auto client = MakeClient(ClusterConfig());
  S3GetRequest request;
  // A CR LF inside the range value would begin a new header line.
  request.range = "bytes=0-1\r\nX-Evil: 1";
  S3Result<S3GetReply> reply = client->GetObject("anything", request, {});
  ASSERT_FALSE(reply);
  // kSetup means the request was refused by the client before anything was sent.
  EXPECT_EQ(reply.failure().kind, S3FailureKind::kSetup);
}

}  // namespace
}  // namespace velmora::testing
