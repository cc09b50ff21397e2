// A body is stored only when it is one whole picture and nothing else:
// pictures with a ZIP, a program, a page or a script after their end, and
// pictures' first bytes followed by one, are refused 415 with the cause, as
// raw bodies and as form parts, and leave nothing behind. A JPEG that
// holds further whole JPEG images after its first (as phones write HDR
// photos) is one whole picture.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "tests/support/curl_client.h"
#include "tests/support/host_process.h"
#include "tests/support/multi_picture_jpeg.h"
#include "tests/support/polyglot_pictures.h"
#include "tests/support/sample_pictures.h"

namespace velmora::testing {
namespace {

// One host serves the whole table: every case must leave it as it was.
class HostForTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { host_ = std::make_unique<HostProcess>(); }
  static void TearDownTestSuite() { host_.reset(); }

  static CurlReply Post(const std::string& bytes, bool asForm) {
    if (!asForm) return Upload(host_->uploadHost(), bytes);
    const std::string boundary = "velmoraWholePicture";
    const std::string body = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; "
                             "filename=\"picture\"\r\nContent-Type: image/png\r\n\r\n" +
                             bytes + "\r\n--" + boundary + "--\r\n";
    return Perform({.url = "http://" + host_->uploadHost() + "/upload",
                    .body = &body,
                    .contentType = "multipart/form-data; boundary=" + boundary});
  }

  static inline std::unique_ptr<HostProcess> host_;
};

class PolyglotUploadTest : public HostForTable, public ::testing::WithParamInterface<Polyglot> {};

TEST_P(PolyglotUploadTest, IsRefusedWithItsCauseAndNothingKept) {
  for (const bool asForm : {false, true}) {
    SCOPED_TRACE(asForm ? "as a form" : "raw");
    const CurlReply reply = Post(GetParam().bytes, asForm);
    ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
    EXPECT_EQ(reply.status, 415) << reply.body;
    EXPECT_EQ(reply.contentType, "application/json");
    // The host's error style: no value right after a colon, so clients
    // never take the refusal for an identifier.
    EXPECT_EQ(FirstQuotedValue(reply.body), "") << reply.body;
    const nlohmann::json error = nlohmann::json::parse(reply.body, nullptr, false);
    ASSERT_TRUE(error.is_object()) << reply.body;
    const std::string message = error.value("error", "");
    EXPECT_TRUE(message.starts_with("not a whole picture: ")) << message;
    EXPECT_NE(message.find(GetParam().cause), std::string::npos) << message;
    EXPECT_EQ(FilesIn(host_->dataDir() / "pictures"), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, PolyglotUploadTest,
                         ::testing::ValuesIn(PolyglotsOfEveryFormat(21)),
                         [](const auto& info) { return info.param.name; });

class WholePictureUploadTest : public HostForTable,
                               public ::testing::WithParamInterface<SamplePicture> {};

TEST_P(WholePictureUploadTest, IsStoredAsItCame) {
  for (const bool asForm : {false, true}) {
    SCOPED_TRACE(asForm ? "as a form" : "raw");
    const CurlReply reply = Post(GetParam().bytes, asForm);
    ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
    ASSERT_EQ(reply.status, 200) << reply.body;
    const std::string id = FirstQuotedValue(reply.body);
    EXPECT_EQ(id, Sha256Hex(GetParam().bytes) + "." + GetParam().extension);
    EXPECT_EQ(ReadFile(host_->dataDir() / "pictures" / id), GetParam().bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, WholePictureUploadTest,
                         ::testing::ValuesIn(SamplesOfEveryFormat(22)),
                         [](const auto& info) { return info.param.name; });

// The sample JPEG of `seed` made long with comments after its SOI, so that
// it reaches the host in many pieces.
std::string LongJpeg(unsigned seed, int comments) {
  const std::string jpeg = SamplesOfEveryFormat(seed)[0].bytes;
  std::string padded = jpeg.substr(0, 2);
  for (int i = 0; i < comments; ++i) {
    padded += std::string("\xFF\xFE\xEA\x62", 4) + std::string(60000, static_cast<char>('a' + i));
  }
  return padded + jpeg.substr(2);
}

class MultiPictureUploadTest : public HostForTable {};

TEST_F(MultiPictureUploadTest, IsStoredAsItCame) {
  const std::string photo =
      MultiPictureJpeg({LongJpeg(24, 2), LongJpeg(25, 3), SamplesOfEveryFormat(26)[0].bytes});
  for (const bool asForm : {false, true}) {
    SCOPED_TRACE(asForm ? "as a form" : "raw");
    const CurlReply reply = Post(photo, asForm);
    ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
    ASSERT_EQ(reply.status, 200) << reply.body;
    const std::string id = FirstQuotedValue(reply.body);
    EXPECT_EQ(id, Sha256Hex(photo) + ".jpg");
    EXPECT_EQ(ReadFile(host_->dataDir() / "pictures" / id), photo);
  }
  // Sent as it comes, without a declared length, it is walked the same way.
  const CurlReply streamed = Perform({.url = "http://" + host_->uploadHost() + "/wb/x.php?up",
                                      .body = &photo,
                                      .chunked = true,
                                      .contentType = "image/jpeg"});
  ASSERT_EQ(streamed.code, CURLE_OK) << streamed.error;
  EXPECT_EQ(streamed.status, 200) << streamed.body;
  EXPECT_EQ(FirstQuotedValue(streamed.body), Sha256Hex(photo) + ".jpg");
}

TEST(WholePictureEarlyTest, WhatFollowsThePictureIsRefusedBeforeTheLimit) {
  // Without a declared length the host reads the body as it comes: the walk
  // ends with the picture, so what follows is refused for what it is (415)
  // as soon as it starts, not read up to the limit and refused for its size.
  HostProcess host({.extraArgs = {"--max-size", std::to_string(256 * 1024)}});
  const std::string body = SamplePng(23, 4096) + std::string(1024 * 1024, 'Z');
  const CurlReply reply = Perform(
      {.url = "http://" + host.uploadHost() + "/wb/x.php?up", .body = &body, .chunked = true});
  ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
  EXPECT_EQ(reply.status, 415) << reply.body;
  EXPECT_NE(reply.body.find("bytes follow the end of the PNG picture"), std::string::npos)
      << reply.body;
  EXPECT_EQ(FilesIn(host.dataDir() / "pictures"), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmora::testing
