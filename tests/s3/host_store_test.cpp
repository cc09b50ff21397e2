// velmora-host with --store s3://...: pictures go in over plain HTTP, land
// in the bucket as objects named by their identifiers, and come back byte
// for byte over HTTPS, streamed from the gateway.
#include <gtest/gtest.h>

#include <string>

#include "tests/s3/s3_cluster.h"
#include "tests/s3/s3_host.h"
#include "tests/support/curl_client.h"
#include "tests/support/sample_pictures.h"

namespace velmora::testing {
namespace {

class S3HostTest : public ::testing::Test {
 protected:
  CurlReply Fetch(const std::string& id, bool http10 = false) {
    return Perform({.url = "https://" + host_->pictureHost() + "/large/" + id,
                    .caFile = host_->caFile(),
                    .http10 = http10});
  }

  StoreOnCluster store_;
  std::unique_ptr<HostProcess> host_ = store_.startHost();
};

class S3HostFormatTest : public S3HostTest, public ::testing::WithParamInterface<SamplePicture> {};

TEST_P(S3HostFormatTest, StoresAnObjectUnderTheIdAndServesItBack) {
  const SamplePicture& picture = GetParam();
  const CurlReply uploaded = Upload(host_->uploadHost(), picture.bytes);
  ASSERT_EQ(uploaded.status, 200) << uploaded.error << uploaded.body << host_->log();
  const std::string id = FirstQuotedValue(uploaded.body);
  EXPECT_EQ(id, Sha256Hex(picture.bytes) + "." + picture.extension);

  EXPECT_EQ(store_.keys(), std::vector<std::string>{id});
  const S3Result<std::optional<S3ObjectInfo>> object = store_.client().HeadObject(id);
  ASSERT_TRUE(object && object.value()) << host_->log();
  EXPECT_EQ(object.value()->contentType, picture.mimeType);
  EXPECT_EQ(object.value()->size, picture.bytes.size());

  for (const bool http10 : {false, true}) {
    SCOPED_TRACE(http10 ? "HTTP/1.0" : "HTTP/1.1");
    const CurlReply fetched = Fetch(id, http10);
    ASSERT_EQ(fetched.code, CURLE_OK) << fetched.error;
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.contentType, picture.mimeType);
    EXPECT_EQ(fetched.contentLength, static_cast<curl_off_t>(picture.bytes.size()));
    EXPECT_TRUE(fetched.body == picture.bytes) << "the served bytes differ";
  }
  // Nothing of the upload stays on the host's disk.
  EXPECT_EQ(FilesIn(host_->dataDir() / "incoming"), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(host_->dataDir() / "pictures"));
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, S3HostFormatTest,
                         ::testing::ValuesIn(SamplesOfEveryFormat(17)),
                         [](const auto& info) { return info.param.name; });

TEST_F(S3HostTest, ALargePictureStreamsThroughWholeAndInOrder) {
  // Many times what waits between the gateway and the client at once.
  const std::string picture = SamplePng(40, 9 * 1024 * 1024 + 7);
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked upload" : "upload with length");
    const CurlReply uploaded = Perform({.url = "http://" + host_->uploadHost() + "/upload",
                                        .body = &picture,
                                        .chunked = chunked});
    ASSERT_EQ(uploaded.status, 200) << uploaded.error << uploaded.body << host_->log();
    const CurlReply fetched = Fetch(FirstQuotedValue(uploaded.body));
    ASSERT_EQ(fetched.code, CURLE_OK) << fetched.error;
    EXPECT_EQ(fetched.contentLength, static_cast<curl_off_t>(picture.size()));
    EXPECT_TRUE(fetched.body == picture) << "the served bytes differ";
  }
}

TEST_F(S3HostTest, APictureAlreadyThereIsNotWrittenAgain) {
  const std::string picture = SamplePng(41);
  const std::string id = Sha256Hex(picture) + ".png";
  // Another writer's object under the name: identical bytes would not show
  // whether the host wrote again, a marker does.
  TempDir dir;
  const auto marker = WriteFile(dir.path() / "marker", "written by someone else");
  ASSERT_TRUE(store_.client().PutObject(id, marker, "application/x-marker"));

  const CurlReply uploaded = Upload(host_->uploadHost(), picture);
  ASSERT_EQ(uploaded.status, 200) << uploaded.body << host_->log();
  EXPECT_EQ(FirstQuotedValue(uploaded.body), id);
  EXPECT_EQ(ReadObject(store_.client(), id), "written by someone else");
  EXPECT_EQ(store_.keys(), std::vector<std::string>{id});
}

TEST_F(S3HostTest, AMissingPictureIsNotFound) {
  const std::string absent = Sha256Hex("never uploaded") + ".png";
  for (const bool headOnly : {false, true}) {
    SCOPED_TRACE(headOnly ? "HEAD" : "GET");
    for (const std::string& id : {absent, std::string("not-an-id.png")}) {
      const CurlReply reply = Perform({.url = "https://" + host_->pictureHost() + "/large/" + id,
                                       .headOnly = headOnly,
                                       .caFile = host_->caFile()});
      ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
      EXPECT_EQ(reply.status, 404) << id;
    }
  }
  EXPECT_EQ(store_.keys(), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmora::testing
