// What a bucket destination sends, seen by a scripted store: a signed PUT
// of the picture under its key with its type and SHA-256, tried again after
// a busy store's Retry-After, and never a link from a refusal.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/http_message.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/scripted_server.h"
#include "tests/support/wire.h"
#include "upload/s3_upload.h"

namespace velmora::testing {
namespace {

class BucketOnTheWire : public ::testing::Test {
 protected:
  Destination Bucket(const ScriptedServer& store) const {
    Destination destination;
    destination.name = "scripted";
    destination.kind = DestinationKind::S3;
    destination.s3.endpoint = "http://" + store.origin();
    destination.s3.bucket = "pictures";
    destination.s3.pathStyle = true;
    destination.s3.publicUrl = "https://cdn.example/p";
    return destination;
  }
  UploadOutcome Upload(const ScriptedServer& store) {
    const ByteSet bytes(png_.begin(), png_.end());
    return UploadToS3(Bucket(store), OutgoingPicture{bytes, "a.png"}, UploadLimits{}, {}, {},
                      [this](std::chrono::seconds delay) {
                        waits_.push_back(delay);
                        return true;
                      });
  }

  ScopedEnv id_{"AWS_ACCESS_KEY_ID", "AKIDEXAMPLE"};
  ScopedEnv secret_{"AWS_SECRET_ACCESS_KEY", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"};
  ScopedEnv token_{"AWS_SESSION_TOKEN", "session-token"};
  const std::string png_ = SamplePng(31);
  std::vector<std::chrono::seconds> waits_;
};

TEST_F(BucketOnTheWire, ASignedPutOfThePictureTriedAgainAfterRetryAfter) {
  ScriptedServer store({HttpReply("HTTP/1.1 503 Slow Down", {"Retry-After: 1"}, ""),
                        HttpReply("HTTP/1.1 200 OK", {}, "")});
  const UploadOutcome outcome = Upload(store);
  ASSERT_FALSE(outcome.failed()) << outcome.detail;
  EXPECT_EQ(waits_, std::vector<std::chrono::seconds>{std::chrono::seconds(1)});
  const std::vector<std::string> requests = store.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string& put = requests.back();
  const std::string key = outcome.deletion.str();
  EXPECT_TRUE(put.starts_with("PUT /pictures/" + key + " HTTP/1.1\r\n")) << put.substr(0, 200);
  EXPECT_TRUE(key.ends_with("/" + Sha256Hex(png_) + ".png")) << key;
  EXPECT_EQ(HeaderValue(put, "x-amz-content-sha256"), Sha256Hex(png_));
  EXPECT_EQ(HeaderValue(put, "Content-Type"), "image/png");
  EXPECT_EQ(HeaderValue(put, "x-amz-acl"), "public-read");
  EXPECT_EQ(HeaderValue(put, "x-amz-security-token"), "session-token");
  EXPECT_TRUE(HeaderValue(put, "Authorization").starts_with("AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/"));
  // The secret never goes on the wire.
  EXPECT_EQ(put.find("wJalrXUtnFEMI"), std::string::npos);
  EXPECT_EQ(BodyOf(put), png_);
  EXPECT_EQ(outcome.link, Text("https://cdn.example/p/" + key));
  EXPECT_EQ(outcome.destination, Text("scripted"));
}

TEST_F(BucketOnTheWire, ARefusalOrABusyStoreIsAFailureWithTheStoresWords) {
  const std::string refusal =
      "<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code><Message>no</Message></Error>";
  ScriptedServer refusing({HttpReply("HTTP/1.1 403 Forbidden", {}, refusal)});
  UploadOutcome outcome = Upload(refusing);
  EXPECT_EQ(outcome.failure, UploadFailure::HttpStatus);
  EXPECT_EQ(outcome.status, 403);
  EXPECT_EQ(outcome.detail, "AccessDenied: no");
  EXPECT_EQ(outcome.link, Text());
  EXPECT_EQ(outcome.deletion, Text());

  // Tried three times in all, then the store's last answer is the cause.
  ScriptedServer busy({HttpReply("HTTP/1.1 429 Too Many Requests", {"Retry-After: 2"}, "")});
  outcome = Upload(busy);
  EXPECT_EQ(outcome.failure, UploadFailure::HttpStatus);
  EXPECT_EQ(outcome.status, 429);
  EXPECT_EQ(busy.requests().size(), 3u);

  ScriptedServer moved({HttpReply("HTTP/1.1 307 Temporary Redirect",
                                  {"Location: http://127.0.0.1:9/elsewhere"}, "")});
  outcome = Upload(moved);
  EXPECT_EQ(outcome.failure, UploadFailure::Redirected);
  EXPECT_EQ(moved.requests().size(), 1u);
}

TEST_F(BucketOnTheWire, DeletingSendsASignedDelete) {
  ScriptedServer store({HttpReply("HTTP/1.1 204 No Content", {}, "")});
  EXPECT_EQ(DeleteFromS3(Bucket(store).s3, "2026-12-13/abc.png"), "");
  ASSERT_EQ(store.requests().size(), 1u);
  EXPECT_TRUE(store.requests()[0].starts_with("DELETE /pictures/2026-12-13/abc.png HTTP/1.1\r\n"));
  EXPECT_FALSE(HeaderValue(store.requests()[0], "Authorization").empty());

  ScriptedServer refusing({HttpReply("HTTP/1.1 404 Not Found", {}, "<Code>NoSuchKey</Code>")});
  EXPECT_EQ(DeleteFromS3(Bucket(refusing).s3, "gone.png"),
            "the store answered HTTP 404 (NoSuchKey)");
}

}  // namespace
}  // namespace velmora::testing
