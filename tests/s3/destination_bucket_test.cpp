// A bucket as an upload destination, against the real cluster: the
// picture goes up under its content's key with its type, can be fetched by
// anyone through the public URL base, and is gone once deleted.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/s3/s3_cluster.h"
#include "tests/support/curl_client.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/wire.h"
#include "upload/destination_uploader.h"
#include "upload/s3_upload.h"

namespace velmora::testing {
namespace {

struct Route {
  const char* name;
  bool tls;
};
void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }

class BucketDestination : public ::testing::TestWithParam<Route> {
 protected:
  Destination Bucket() const {
    Destination destination;
    destination.name = "ceph";
    destination.kind = DestinationKind::S3;
    S3Bucket& s3 = destination.s3;
    s3.endpoint =
        ClusterSetting(GetParam().tls ? "VELMORA_S3_TLS_ENDPOINT" : "VELMORA_S3_ENDPOINT");
    if (GetParam().tls) s3.caFile = ClusterSetting("VELMORA_S3_CA_FILE");
    s3.region = ClusterSetting("VELMORA_S3_REGION");
    s3.bucket = ClusterSetting("VELMORA_S3_BUCKET");
    s3.pathStyle = true;
    s3.keyTemplate = "destination-test/{date}/{sha256}.{ext}";
    // The public base is the bucket at the endpoint itself.
    s3.publicUrl = s3.endpoint + "/" + s3.bucket;
    return destination;
  }
  CurlReply Fetch(const std::string& link) const {
    CurlRequest request;
    request.url = link;
    if (GetParam().tls) request.caFile = ClusterSetting("VELMORA_S3_CA_FILE");
    return Perform(request);
  }

  ScopedEnv id_{"AWS_ACCESS_KEY_ID", ClusterSetting("AWS_ACCESS_KEY_ID")};
  ScopedEnv secret_{"AWS_SECRET_ACCESS_KEY", ClusterSetting("AWS_SECRET_ACCESS_KEY")};
  ScopedEnv token_{"AWS_SESSION_TOKEN", std::nullopt};
  ScopedEnv caFile_{"VELMORA_CA_FILE", std::nullopt};
};

TEST_P(BucketDestination, UploadFetchBackAndDelete) {
  const Destination bucket = Bucket();
  const std::string png = SamplePng(GetParam().tls ? 201 : 202, 300 * 1024);
  const ByteSet bytes(png.begin(), png.end());
  const UploadOutcome outcome = UploaderFor(bucket)(OutgoingPicture{bytes, "海边 1.PNG"}, {}, {});
  ASSERT_FALSE(outcome.failed()) << outcome.detail << " HTTP " << outcome.status;
  const std::string key = outcome.deletion.str();
  EXPECT_EQ(key, S3ObjectKey(bucket.s3, bytes, "海边 1.PNG", std::chrono::system_clock::now()));
  EXPECT_TRUE(key.ends_with("/" + Sha256Hex(png) + ".png")) << key;
  EXPECT_EQ(outcome.link, Text(bucket.s3.publicUrl + "/" + key));
  EXPECT_EQ(outcome.destination, Text("ceph"));

  const CurlReply fetched = Fetch(outcome.link.str());
  EXPECT_EQ(fetched.status, 200) << fetched.error;
  EXPECT_EQ(fetched.body, png);
  EXPECT_EQ(fetched.contentType, "image/png");

  const Deletion deletion = DeleteUpload(bucket, outcome.deletion);
  EXPECT_EQ(deletion.step, Deletion::Step::Deleted) << deletion.problem;
  // A bucket that does not let anyone list it answers a missing object with
  // 403 rather than 404: either way it is gone.
  const long gone = Fetch(outcome.link.str()).status;
  EXPECT_TRUE(gone == 404 || gone == 403) << gone;
}

// Keys that do not sign are the store's refusal, said with its own code;
// never a link.
TEST_P(BucketDestination, WrongKeysAreARefusalNotALink) {
  ScopedEnv wrong("AWS_SECRET_ACCESS_KEY", "not-the-secret");
  const std::string png = SamplePng(203);
  const ByteSet bytes(png.begin(), png.end());
  const UploadOutcome outcome = UploaderFor(Bucket())(OutgoingPicture{bytes, "a.png"}, {}, {});
  EXPECT_EQ(outcome.failure, UploadFailure::HttpStatus);
  EXPECT_EQ(outcome.status, 403);
  EXPECT_NE(outcome.detail.find("SignatureDoesNotMatch"), std::string::npos) << outcome.detail;
  EXPECT_EQ(outcome.link, Text());
  EXPECT_NE(DeleteFromS3(Bucket().s3, "destination-test/none.png"), "");
}

INSTANTIATE_TEST_SUITE_P(Routes, BucketDestination,
                         ::testing::Values(Route{"Http", false}, Route{"Https", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BucketKeys, TheTemplateIsFilledFromThePicture) {
  S3Bucket bucket;
  bucket.keyTemplate = "/{date}/{name}-{sha256}.{ext}";
  const std::string png = SamplePng(7);
  const ByteSet bytes(png.begin(), png.end());
  // 2026-12-13 12:00:00 UTC
  const auto noon = std::chrono::system_clock::time_point(std::chrono::seconds(1797163200));
  EXPECT_EQ(S3ObjectKey(bucket, bytes, "../海 b.JPG", noon),
            "2026-12-13/.._____b-" + Sha256Hex(png) + ".png");
  const ByteSet unknown{'n', 'o', 'p', 'e', 'n', 'o', 'p', 'e', 'n'};
  EXPECT_TRUE(S3ObjectKey(bucket, unknown, "x.JPEG", noon).ends_with(".jpeg"));
  EXPECT_TRUE(S3ObjectKey(bucket, unknown, "x", noon).ends_with(".bin"));
}

TEST(BucketKeys, PathStyleAndVirtualHostedUrls) {
  S3Bucket bucket;
  bucket.endpoint = "https://s3.example:9000/";
  bucket.bucket = "pics";
  EXPECT_EQ(S3ObjectUrl(bucket, "a b/c.png"), "https://pics.s3.example:9000/a%20b/c.png");
  bucket.pathStyle = true;
  EXPECT_EQ(S3ObjectUrl(bucket, "a b/c.png"), "https://s3.example:9000/pics/a%20b/c.png");
  bucket.publicUrl = "https://cdn.example/x/";
  EXPECT_EQ(S3PublicLink(bucket, "a b/c.png"), "https://cdn.example/x/a%20b/c.png");
}

}  // namespace
}  // namespace velmora::testing
