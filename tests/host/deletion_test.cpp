// Each upload can be deleted with its own key, through its delete_url: a
// DELETE deletes, a GET only shows a page whose button posts back, and a
// picture uploaded several times is served until its last upload goes,
// after which a sweep removes its bytes. Against the real host over
// loopback.

#include <gtest/gtest.h>

#include <latch>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/curl_client.h"
#include "tests/support/host_process.h"
#include "tests/support/poll_until.h"
#include "tests/support/sample_pictures.h"

namespace velmora::testing {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

struct Uploaded {
  long status = 0;
  std::string body;
  std::string id;
  std::string deleteUrl;
};

// A host that sweeps often, so that tests see the sweeps without waiting.
class DeletionTest : public ::testing::Test {
 protected:
  Uploaded upload(const std::string& picture, const std::string& query = "") {
    const CurlReply reply =
        Perform({.url = "http://" + host_.uploadHost() + "/upload" + query, .body = &picture});
    Uploaded uploaded{reply.status, reply.body, {}, {}};
    const nlohmann::json json = nlohmann::json::parse(reply.body, nullptr, false);
    if (json.is_object()) {
      uploaded.id = json.value("id", "");
      uploaded.deleteUrl = json.value("delete_url", "");
    }
    return uploaded;
  }

  CurlReply send(const char* method, const std::string& url) {
    static const std::string kEmpty;
    return Perform({.url = url,
                    .method = method,
                    .headOnly = std::string(method) == "HEAD",
                    .body = std::string(method) == "POST" ? &kEmpty : nullptr});
  }

  long pictureStatus(const std::string& id) {
    return Perform(
               {.url = "https://" + host_.pictureHost() + "/large/" + id, .caFile = host_.caFile()})
        .status;
  }

  bool storedBytes(const std::string& id) {
    return std::filesystem::exists(host_.dataDir() / "pictures" / id);
  }

  // Waits for two more sweeps to end: the one under way may have begun
  // before what the test did.
  void awaitSweeps() {
    const int before = CountOf(host_.log(), "sweep done");
    ASSERT_TRUE(PollUntil([&] { return CountOf(host_.log(), "sweep done") >= before + 2; }))
        << host_.log();
  }

  HostProcess host_{{.extraArgs = {"--sweep-interval", "50ms"}}};
};

TEST_F(DeletionTest, ReplyNamesTheDeletionLinkAfterTheOtherFields) {
  const std::string picture = SamplePng(300);
  const Uploaded uploaded = upload(picture);
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  // Clients take the first quoted value as the identifier: the fields there
  // were keep their places, and the new one comes last.
  EXPECT_EQ(FirstQuotedValue(uploaded.body), Sha256Hex(picture) + ".png");
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(uploaded.body);
  std::vector<std::string> names;
  for (const auto& [name, value] : json.items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"id", "size", "url", "delete_url"}));
  const std::string prefix = "http://" + host_.uploadHost() + "/delete/" + uploaded.id + "/";
  EXPECT_TRUE(uploaded.deleteUrl.starts_with(prefix)) << uploaded.deleteUrl;
  // Two uploads of one picture have links and keys of their own.
  const Uploaded again = upload(picture);
  EXPECT_EQ(again.id, uploaded.id);
  EXPECT_NE(again.deleteUrl, uploaded.deleteUrl);
  const std::string key = uploaded.deleteUrl.substr(uploaded.deleteUrl.find("?key=") + 5);
  EXPECT_EQ(key.size(), 64u);
  EXPECT_FALSE(Contains(again.deleteUrl, key));
  // The key never reaches the log, nor its record.
  EXPECT_EQ(send("GET", uploaded.deleteUrl).status, 200);
  EXPECT_FALSE(Contains(host_.log(), key)) << host_.log();
  for (const std::string& name : FilesIn(host_.dataDir() / "refs" / uploaded.id)) {
    EXPECT_FALSE(Contains(ReadFile(host_.dataDir() / "refs" / uploaded.id / name), key));
  }
}

TEST_F(DeletionTest, DeleteRemovesTheUploadAndTheSweepItsBytes) {
  const std::string picture = SamplePng(301);
  const Uploaded uploaded = upload(picture);
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  ASSERT_EQ(pictureStatus(uploaded.id), 200);
  const CurlReply deleted = send("DELETE", uploaded.deleteUrl);
  EXPECT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(nlohmann::json::parse(deleted.body, nullptr, false).value("deleted", ""), uploaded.id);
  // Gone at once for clients, whatever the bytes.
  EXPECT_EQ(pictureStatus(uploaded.id), 404);
  EXPECT_EQ(send("DELETE", uploaded.deleteUrl).status, 404);
  EXPECT_EQ(send("GET", uploaded.deleteUrl).status, 404);
  ASSERT_TRUE(PollUntil([&] { return !storedBytes(uploaded.id); })) << host_.log();
  ASSERT_TRUE(
      PollUntil([&] { return !std::filesystem::exists(host_.dataDir() / "refs" / uploaded.id); }));
  // The same picture again is a new upload, served again.
  const Uploaded again = upload(picture);
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(pictureStatus(again.id), 200);
}

TEST_F(DeletionTest, SharedPictureStaysUntilItsLastUploadGoes) {
  const std::string picture = SamplePng(302);
  const Uploaded first = upload(picture);
  const Uploaded second = upload(picture);
  ASSERT_EQ(first.status, 200);
  ASSERT_EQ(second.status, 200);
  ASSERT_EQ(send("DELETE", first.deleteUrl).status, 200);
  awaitSweeps();
  EXPECT_EQ(pictureStatus(first.id), 200);
  EXPECT_TRUE(storedBytes(first.id));
  ASSERT_EQ(send("DELETE", second.deleteUrl).status, 200);
  EXPECT_EQ(pictureStatus(first.id), 404);
  ASSERT_TRUE(PollUntil([&] { return !storedBytes(first.id); })) << host_.log();
}

TEST_F(DeletionTest, WrongKeysDeleteNothing) {
  const std::string picture = SamplePng(303);
  const Uploaded mine = upload(picture);
  const Uploaded other = upload(SamplePng(304));
  const Uploaded sameBytes = upload(picture);
  ASSERT_EQ(mine.status, 200);
  ASSERT_EQ(other.status, 200);
  const std::string base = mine.deleteUrl.substr(0, mine.deleteUrl.find("?key="));
  const std::string key = mine.deleteUrl.substr(mine.deleteUrl.find("?key=") + 5);
  const std::string otherKey = other.deleteUrl.substr(other.deleteUrl.find("?key=") + 5);
  const std::string sameBytesKey =
      sameBytes.deleteUrl.substr(sameBytes.deleteUrl.find("?key=") + 5);
  std::string flipped = key;
  flipped[10] = flipped[10] == 'a' ? 'b' : 'a';
  const std::string uploadsBase = "http://" + host_.uploadHost() + "/delete/" + mine.id + "/";
  struct Case {
    const char* name;
    std::string url;
    long status;
  };
  for (const Case& c : {
           Case{"no key", base, 403},
           Case{"empty key", base + "?key=", 403},
           Case{"one digit changed", base + "?key=" + flipped, 403},
           Case{"key cut short", base + "?key=" + key.substr(1), 403},
           Case{"key in capitals", base + "?key=" + std::string(64, 'A'), 403},
           Case{"another upload's key", base + "?key=" + otherKey, 403},
           Case{"the same picture's other upload's key", base + "?key=" + sameBytesKey, 403},
           Case{"key of this upload on the other",
                other.deleteUrl.substr(0, other.deleteUrl.find("?key=")) + "?key=" + key, 403},
           Case{"an upload id never made",
                uploadsBase + "0-" + std::string(32, 'a') + "?key=" + key, 404},
           Case{"a malformed upload id", uploadsBase + "0-xyz?key=" + key, 404},
           Case{"a path that climbs", uploadsBase + "..%2F..%2Fhost.lock?key=" + key, 404},
           Case{"another picture",
                "http://" + host_.uploadHost() + "/delete/" + other.id + "/" +
                    base.substr(base.rfind('/') + 1) + "?key=" + key,
                404},
       }) {
    for (const char* method : {"DELETE", "POST", "GET"}) {
      const CurlReply reply = send(method, c.url);
      EXPECT_EQ(reply.status, c.status) << c.name << " " << method << ": " << reply.body;
    }
  }
  const CurlReply put = send("PUT", mine.deleteUrl);
  EXPECT_EQ(put.status, 405);
  EXPECT_EQ(FieldOf(put.head, "Allow"), "GET, HEAD, POST, DELETE");
  EXPECT_EQ(pictureStatus(mine.id), 200);
  EXPECT_EQ(pictureStatus(other.id), 200);
  // Each still deletes with its own key.
  EXPECT_EQ(send("DELETE", mine.deleteUrl).status, 200);
  EXPECT_EQ(send("DELETE", other.deleteUrl).status, 200);
  EXPECT_EQ(pictureStatus(mine.id), 200) << "the other upload of the same picture is live";
  EXPECT_EQ(pictureStatus(other.id), 404);
}

TEST_F(DeletionTest, GetShowsAStandalonePageWhoseButtonDeletes) {
  const Uploaded uploaded = upload(SamplePng(305));
  ASSERT_EQ(uploaded.status, 200);
  // Link previewers and prefetches GET (and HEAD) the link: nothing goes.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(send("HEAD", uploaded.deleteUrl).status, 200);
    const CurlReply page = send("GET", uploaded.deleteUrl);
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(page.contentType.starts_with("text/html")) << page.contentType;
    EXPECT_EQ(FieldOf(page.head, "Content-Security-Policy"),
              "default-src 'none'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    EXPECT_EQ(FieldOf(page.head, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(FieldOf(page.head, "Referrer-Policy"), "no-referrer");
    EXPECT_EQ(FieldOf(page.head, "Cache-Control"), "no-store");
    const std::string key = uploaded.deleteUrl.substr(uploaded.deleteUrl.find("?key=") + 5);
    EXPECT_TRUE(Contains(page.body, "<form method=\"post\" action=\"?key=" + key + "\">"))
        << page.body;
    // Nothing to load from anywhere: no script, style, picture or link.
    for (const char* outside : {"<script", "<link", "<img", "style", "http://", "https://"}) {
      EXPECT_FALSE(Contains(page.body, outside)) << outside << " in " << page.body;
    }
  }
  EXPECT_EQ(pictureStatus(uploaded.id), 200);
  // The button posts the form to the same link, without a body.
  const CurlReply done = send("POST", uploaded.deleteUrl);
  EXPECT_EQ(done.status, 200);
  EXPECT_TRUE(Contains(done.body, "deleted")) << done.body;
  EXPECT_EQ(pictureStatus(uploaded.id), 404);
}

// Many rounds of: an upload of a picture that has one live upload; then, at
// once, the deletion of that upload and a new upload of the same picture.
// Whichever goes first, and wherever the sweep falls, the new upload's
// picture is served; once it is deleted too, the sweep removes the bytes.
TEST_F(DeletionTest, UploadRacingTheDeletionOfTheLastUploadKeepsThePicture) {
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    const std::string picture = SamplePng(400 + round, 20000);
    const Uploaded first = upload(picture);
    ASSERT_EQ(first.status, 200) << first.body;
    std::latch start(2);
    Uploaded second;
    long deleted = 0;
    std::thread uploader([&] {
      start.arrive_and_wait();
      second = upload(picture);
    });
    std::thread deleter([&] {
      start.arrive_and_wait();
      deleted = send("DELETE", first.deleteUrl).status;
    });
    uploader.join();
    deleter.join();
    ASSERT_EQ(deleted, 200);
    ASSERT_EQ(second.status, 200) << second.body;
    EXPECT_EQ(pictureStatus(second.id), 200) << "round " << round;
    if (round % 8 == 0) {
      awaitSweeps();
      EXPECT_EQ(pictureStatus(second.id), 200) << "round " << round << host_.log();
      EXPECT_TRUE(storedBytes(second.id)) << "round " << round;
    }
    ASSERT_EQ(send("DELETE", second.deleteUrl).status, 200);
  }
  awaitSweeps();
  EXPECT_EQ(FilesIn(host_.dataDir() / "pictures"), std::vector<std::string>{})
      << "no picture whose uploads are all gone outlives a sweep";
  EXPECT_EQ(FilesIn(host_.dataDir() / "refs"), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmora::testing
