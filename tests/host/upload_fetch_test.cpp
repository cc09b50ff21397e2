// Pictures go in over plain HTTP and come back, byte for byte, over HTTPS.

#include <gtest/gtest.h>

#include "tests/support/curl_client.h"
#include "tests/support/host_process.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/served_picture.h"

namespace velmora::testing {
namespace {

class UploadFetchTest : public ::testing::TestWithParam<SamplePicture> {
 protected:
  HostProcess host_;
};

TEST_P(UploadFetchTest, StoresUnderContentAddressAndServesItBack) {
  const SamplePicture& picture = GetParam();
  const CurlReply uploaded = Upload(host_.uploadHost(), picture.bytes);
  ASSERT_EQ(uploaded.code, CURLE_OK) << uploaded.error;
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  EXPECT_EQ(uploaded.contentType, "application/json");

  const std::string id = FirstQuotedValue(uploaded.body);
  EXPECT_EQ(id, Sha256Hex(picture.bytes) + "." + picture.extension);
  EXPECT_NE(uploaded.body.find("\"size\":" + std::to_string(picture.bytes.size())),
            std::string::npos)
      << uploaded.body;
  EXPECT_EQ(ReadFile(host_.dataDir() / "pictures" / id), picture.bytes);

  ExpectServesPicture(host_, id, picture);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, UploadFetchTest, ::testing::ValuesIn(SamplesOfEveryFormat(7)),
                         [](const auto& info) { return info.param.name; });

TEST(UploadTwiceTest, SamePictureGivesSameLinkAndOneFile) {
  HostProcess host;
  const std::string picture = SamplePng(1);
  const CurlReply first = Upload(host.uploadHost(), picture);
  const CurlReply second = Upload(host.uploadHost(), picture);
  ASSERT_EQ(first.status, 200) << first.error << first.body;
  ASSERT_EQ(second.status, 200) << second.error << second.body;
  EXPECT_EQ(FirstQuotedValue(first.body), FirstQuotedValue(second.body));
  EXPECT_EQ(FilesIn(host.dataDir() / "pictures"),
            std::vector<std::string>{FirstQuotedValue(first.body)});
}

TEST(UploadLargeTest, PictureInManyPiecesArrivesWhole) {
  HostProcess host;
  // Well past any single read or write buffer of client and server.
  const std::string picture = SamplePng(2, 3 * 1024 * 1024 + 17);
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with length");
    const CurlReply uploaded = Perform({.url = "http://" + host.uploadHost() + "/wb/x.php?up",
                                        .body = &picture,
                                        .chunked = chunked});
    ASSERT_EQ(uploaded.status, 200) << uploaded.error << uploaded.body;
    const CurlReply fetched = Perform(
        {.url = "https://" + host.pictureHost() + "/large/" + FirstQuotedValue(uploaded.body),
         .caFile = host.caFile()});
    ASSERT_EQ(fetched.code, CURLE_OK) << fetched.error;
    EXPECT_TRUE(fetched.body == picture) << "the served bytes differ";
  }
}

}  // namespace
}  // namespace velmora::testing
