// Uploads that ask to last a while (`expire` as a query parameter, a header
// or a form field) are gone once that has passed; the host's --max-expire
// and --default-expire bound and fill in what they ask, and anything else
// is refused before it is stored. Against the real host over loopback.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "tests/support/curl_client.h"
#include "tests/support/host_process.h"
#include "tests/support/poll_until.h"
#include "tests/support/sample_pictures.h"

namespace velmora::testing {
namespace {

// The expiry a deletion link names: the part of its upload id before '-'.
long long ExpiryOf(const std::string& deleteUrl) {
  const std::size_t start = deleteUrl.rfind('/') + 1;
  return std::stoll(deleteUrl.substr(start, deleteUrl.find('-', start) - start));
}

long long Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A form with the picture and an `expire` field, after or before the file.
std::string Form(const std::string& picture, const std::string& expire, bool fieldFirst) {
  const std::string field =
      "--XyZ\r\nContent-Disposition: form-data; name=\"expire\"\r\n\r\n" + expire + "\r\n";
  const std::string file =
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"
      "Content-Type: image/png\r\n\r\n" +
      picture + "\r\n";
  return (fieldFirst ? field + file : file + field) + "--XyZ--\r\n";
}

class ExpiryTest : public ::testing::Test {
 protected:
  CurlReply post(const std::string& picture, const std::string& query,
                 std::vector<std::string> headers = {}) {
    return Perform({.url = "http://" + host_.uploadHost() + "/upload" + query,
                    .body = &picture,
                    .headers = std::move(headers)});
  }
  CurlReply postForm(const std::string& body) {
    return Perform({.url = "http://" + host_.uploadHost() + "/upload",
                    .body = &body,
                    .contentType = "multipart/form-data; boundary=XyZ"});
  }
  long pictureStatus(const std::string& id) {
    return Perform(
               {.url = "https://" + host_.pictureHost() + "/large/" + id, .caFile = host_.caFile()})
        .status;
  }

  HostProcess host_{
      {.extraArgs = {"--max-expire", "30d", "--default-expire", "1d", "--sweep-interval", "50ms"}}};
};

TEST_F(ExpiryTest, EachWayOfAskingSetsTheExpiry) {
  struct Case {
    const char* name;
    long long seconds;
    std::function<CurlReply(const std::string&)> send;
  };
  for (const Case& c : {
           Case{"query", 90, [&](const std::string& p) { return post(p, "?expire=90s"); }},
           Case{"query minutes", 900,
                [&](const std::string& p) { return post(p, "?x=1&expire=15m"); }},
           Case{"header", 7200,
                [&](const std::string& p) { return post(p, "", {"X-Expire: 2h"}); }},
           Case{"field after the file", 7 * 86400,
                [&](const std::string& p) { return postForm(Form(p, "7d", false)); }},
           Case{"field before the file", 30 * 86400,
                [&](const std::string& p) { return postForm(Form(p, "30d", true)); }},
           Case{"nothing: the default", 86400, [&](const std::string& p) { return post(p, ""); }},
       }) {
    const long long before = Now();
    const CurlReply asked = c.send(SamplePng(501));
    ASSERT_EQ(asked.status, 200) << c.name << ": " << asked.body;
    const long long expires = ExpiryOf(nlohmann::json::parse(asked.body).value("delete_url", ""));
    EXPECT_GE(expires, before + c.seconds) << c.name;
    EXPECT_LE(expires, Now() + c.seconds) << c.name;
  }
}

TEST_F(ExpiryTest, HostileExpiriesAreRefusedBeforeAnythingIsStored) {
  const std::string picture = SamplePng(502);
  for (const std::string value : {"0",
                                  "0s",
                                  "00s",
                                  "-5s",
                                  "5",
                                  "5x",
                                  "5S",
                                  "s",
                                  "1.5h",
                                  "1e3s",
                                  "+5s",
                                  " 5s",
                                  "5s ",
                                  "5%20s",
                                  "31d",
                                  "721h",
                                  "2592001s",
                                  "99999999999999999999d",
                                  "9223372036854775807s",
                                  "%00",
                                  "never",
                                  ""}) {
    SCOPED_TRACE(value);
    std::string inQuery;
    for (const char c : value) inQuery += c == ' ' ? std::string("%20") : std::string(1, c);
    EXPECT_EQ(post(picture, "?expire=" + inQuery).status, 400);
    EXPECT_EQ(postForm(Form(picture, value, false)).status, 400);
    // A header's value loses the spaces around it; curl drops an empty one.
    if (!value.empty() && value.find('%') == std::string::npos && !value.starts_with(' ') &&
        !value.ends_with(' ')) {
      EXPECT_EQ(post(picture, "", {"X-Expire: " + value}).status, 400);
    }
  }
  EXPECT_EQ(FilesIn(host_.dataDir() / "pictures"), std::vector<std::string>{});
  // The longest there is, exactly, is taken.
  EXPECT_EQ(post(picture, "?expire=30d").status, 200);
  EXPECT_EQ(post(picture, "?expire=720h").status, 200);
}

TEST_F(ExpiryTest, AnExpiredUploadIsGoneAndSweptAway) {
  const std::string picture = SamplePng(503);
  const CurlReply short_ = post(picture, "?expire=1s");
  ASSERT_EQ(short_.status, 200) << short_.body;
  const std::string id = FirstQuotedValue(short_.body);
  const std::string deleteUrl = nlohmann::json::parse(short_.body).value("delete_url", "");
  ASSERT_TRUE(PollUntil([&] { return pictureStatus(id) == 404; })) << host_.log();
  // Its deletion link knows it no more; nor does a second upload's expiry
  // bring it back until that upload is made.
  EXPECT_EQ(Perform({.url = deleteUrl, .method = "DELETE"}).status, 404);
  ASSERT_TRUE(PollUntil([&] {
    return !std::filesystem::exists(host_.dataDir() / "pictures" / id);
  })) << host_.log();
  const CurlReply again = post(picture, "");
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(pictureStatus(id), 200);
}

TEST_F(ExpiryTest, ALiveUploadKeepsAPictureWhoseOtherUploadExpired) {
  const std::string picture = SamplePng(504);
  ASSERT_EQ(post(picture, "?expire=1s").status, 200);
  const CurlReply longer = post(picture, "?expire=1h");
  ASSERT_EQ(longer.status, 200);
  const std::string id = FirstQuotedValue(longer.body);
  const long long until = Now() + 3;
  // Past the short one's end and a few sweeps.
  ASSERT_TRUE(PollUntil([&] { return Now() > until; }));
  EXPECT_EQ(pictureStatus(id), 200) << host_.log();
  EXPECT_TRUE(std::filesystem::exists(host_.dataDir() / "pictures" / id));
}

TEST(ExpiryOptionsTest, BadOptionsAreRefusedAtStart) {
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"--max-expire", "0s"},
           {"--max-expire", "10"},
           {"--default-expire", "-1d"},
           {"--max-expire", "1d", "--default-expire", "2d"},
           {"--sweep-interval", "0"},
           {"--sweep-interval", "soon"},
           {"--uploads-per-minute-per-token", "0"},
           {"--uploads-per-minute-per-address", "-3"},
           {"--public-upload-url", "ftp://x"},
           {"--public-upload-url", "https://x/upload?y"},
       }) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--data", "/nonexistent-velmora"});
    const HostRun run = RunHostToCompletion(all);
    EXPECT_EQ(run.exitCode, 2) << args.front() << " " << args[1] << ": " << run.err;
  }
}

}  // namespace
}  // namespace velmora::testing
