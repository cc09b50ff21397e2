// Listing walks every page the gateway hands out, continuation tokens and
// all, and keeps to the client's own key prefix.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/s3/s3_client.h"
#include "tests/s3/s3_cluster.h"
#include "tests/s3/s3_test_requests.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

TEST(Listing, WalksEveryPageUnderThePrefix) {
  TempDir dir;
  auto client = MakeClient(ClusterConfig());
  const auto file = WriteFile(dir.path() / "body", "x");
  std::vector<std::string> written;
  // The keys carry '+', a space and '=', and one sits under "cd/"; they are already in sorted
  // order, so `written` can be compared directly with the sorted listing below.
  for (const char* key : {"ab/1", "ab/2+", "ab/3 three", "ab/4", "ab/5=", "cd/6"}) {
    ASSERT_TRUE(PutObject(*client, key, file, "image/png")) << key;
    written.emplace_back(key);
  }
  // Another client's prefix in the same bucket stays out of sight.
  auto neighbour = MakeClient(ClusterConfig());
  ASSERT_TRUE(PutObject(*neighbour, "ab/other", file, "image/png"));

  // An empty prefix asks for all of this client's keys; the equality below holds only if the
  // neighbour's "ab/other" is left out and every one of the six keys comes back across the pages.
  S3Result<std::vector<std::string>> all = ListKeys(*client, {}, 2);
  ASSERT_TRUE(all) << DescribeS3Failure(all.failure());
  // Sorting first means the check does not depend on the order in which the pages return keys.
  std::vector<std::string> sorted = all.value();
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, written);

  // Of the six keys, "cd/6" falls outside "ab/", and the neighbour's "ab/other" must also stay out
  // for the count to be exactly five.
  S3Result<std::vector<std::string>> ab = ListKeys(*client, "ab/", 2);
  ASSERT_TRUE(ab) << DescribeS3Failure(ab.failure());
  EXPECT_EQ(ab->size(), 5u);
}

TEST(Conditional, GetOfAnUnchangedObjectIsNotModified) {
  TempDir dir;
  auto client = MakeClient(ClusterConfig());
  ASSERT_TRUE(PutObject(*client, "pic", WriteFile(dir.path() / "body", "bytes"), "image/png"));
  // The HEAD supplies the ETag of the stored object, and the GET below sends it back.
  S3Result<std::optional<S3ObjectInfo>> head = client->HeadObject("pic");
  ASSERT_TRUE(head && head.value());
  bool bodyCame = false;
  S3GetSinks sinks;
  // The assignment yields true, so the sink accepts any piece while also recording that a body
  // arrived.
  sinks.onBody = [&bodyCame](std::string_view) { return bodyCame = true; };
  S3GetRequest request;
  // With the current ETag in If-None-Match, the object counts as unchanged, so a 304 with no body
  // is expected.
  request.ifNoneMatch = head.value()->etag;
  S3Result<S3GetReply> get = client->GetObject("pic", request, sinks);
  ASSERT_TRUE(get) << DescribeS3Failure(get.failure());
  EXPECT_EQ(get->status, 304);
  EXPECT_FALSE(bodyCame);
}

}  // namespace
}  // namespace velmora::testing
