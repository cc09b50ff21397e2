// Ranges and HEAD from a bucket answer exactly as from the data folder:
// the same picture, asked the same way of a host on each store, gives the
// same status, the same Content-Range and Content-Length, the same bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/s3/s3_host.h"
#include "tests/support/curl_client.h"
#include "tests/support/sample_pictures.h"

namespace velmora::testing {
namespace {

constexpr std::size_t kSize = 100000;

struct RangeCase {
  std::string name;
  std::string range;  // the Range header's value; empty for none
  long status;
  std::string contentRange;
};

void PrintTo(const RangeCase& range, std::ostream* out) { *out << range.name; }

class S3RangeTest : public ::testing::TestWithParam<RangeCase> {
 protected:
  static void SetUpTestSuite() {
    shared_ = new Shared;
    for (HostProcess* host : {shared_->folderHost.get(), shared_->s3Host.get()}) {
      const CurlReply uploaded = Upload(host->uploadHost(), shared_->picture);
      ASSERT_EQ(uploaded.status, 200) << uploaded.body << host->log();
      shared_->id = FirstQuotedValue(uploaded.body);
    }
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }

  static CurlReply Ask(const HostProcess& host, const std::string& range, bool headOnly) {
    std::vector<std::string> headers;
    if (!range.empty()) headers.push_back("Range: " + range);
    return Perform({.url = "https://" + host.pictureHost() + "/large/" + shared_->id,
                    .headOnly = headOnly,
                    .caFile = host.caFile(),
                    .headers = headers});
  }

  struct Shared {
    StoreOnCluster store;
    std::unique_ptr<HostProcess> s3Host = store.startHost();
    std::unique_ptr<HostProcess> folderHost = std::make_unique<HostProcess>();
    std::string picture = SamplePng(50, kSize);
    std::string id;
  };
  static Shared* shared_;
};

S3RangeTest::Shared* S3RangeTest::shared_ = nullptr;

TEST_P(S3RangeTest, AnswersAsTheFolderStoreDoes) {
  const RangeCase& asked = GetParam();
  for (const bool headOnly : {false, true}) {
    SCOPED_TRACE(headOnly ? "HEAD" : "GET");
    const CurlReply fromFolder = Ask(*shared_->folderHost, asked.range, headOnly);
    const CurlReply fromBucket = Ask(*shared_->s3Host, asked.range, headOnly);
    ASSERT_EQ(fromBucket.code, CURLE_OK) << fromBucket.error;
    EXPECT_EQ(fromFolder.status, asked.status);
    EXPECT_EQ(fromBucket.status, asked.status) << shared_->s3Host->log();
    EXPECT_EQ(FieldOf(fromBucket.head, "Content-Range"), asked.contentRange);
    EXPECT_EQ(FieldOf(fromFolder.head, "Content-Range"), asked.contentRange);
    EXPECT_EQ(fromBucket.contentLength, fromFolder.contentLength);
    EXPECT_EQ(FieldOf(fromBucket.head, "Content-Type"), FieldOf(fromFolder.head, "Content-Type"));
    EXPECT_EQ(FieldOf(fromBucket.head, "Accept-Ranges"), FieldOf(fromFolder.head, "Accept-Ranges"));
    EXPECT_TRUE(fromBucket.body == fromFolder.body) << "the bodies differ";
    if (headOnly) {
      EXPECT_EQ(fromBucket.body, "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, S3RangeTest,
    ::testing::Values(
        RangeCase{"NoRange", "", 200, ""},
        RangeCase{"FirstBytes", "bytes=0-9", 206, "bytes 0-9/100000"},
        RangeCase{"Middle", "bytes=5000-70000", 206, "bytes 5000-70000/100000"},
        RangeCase{"OpenEnd", "bytes=99990-", 206, "bytes 99990-99999/100000"},
        RangeCase{"Suffix", "bytes=-17", 206, "bytes 99983-99999/100000"},
        RangeCase{"PastTheEndIsCut", "bytes=99000-200000", 206, "bytes 99000-99999/100000"},
        RangeCase{"LastByte", "bytes=99999-99999", 206, "bytes 99999-99999/100000"},
        RangeCase{"StartPastTheEnd", "bytes=100000-", 416, "bytes */100000"},
        RangeCase{"SeveralRangesGiveTheWhole", "bytes=0-1,5-6", 200, ""},
        RangeCase{"OtherUnitGivesTheWhole", "lines=1-2", 200, ""},
        RangeCase{"MalformedGivesTheWhole", "bytes=9-2", 200, ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velmora::testing
