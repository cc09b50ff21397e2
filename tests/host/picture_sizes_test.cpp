// Reduced copies on request and the headers every picture is served with,
// over real HTTPS from the real host: sizes within bounds, refusals for
// bad sizes and decompression bombs, copies kept and served again, strong
// entity tags and 304, and the serving policy.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "picture/declared_size.h"
#include "tests/fixtures/picture_fixtures.h"
#include "tests/support/camera_metadata.h"
#include "tests/support/curl_client.h"
#include "tests/support/host_process.h"
#include "tests/support/sample_pictures.h"

namespace velmora::testing {
namespace {

std::string AsString(const ByteSet& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::span<const std::uint8_t> AsBytes(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// A 400 x 300 photo and a PNG with a transparent half.
std::string Photo() { return AsString(CmykJpeg(QuadrantImage(400, 300))); }

std::string TransparentPng() {
  QImage image(200, 100, QImage::Format_ARGB32);
  image.fill(qRgba(0, 0, 255, 255));
  for (int y = 0; y < 100; ++y) {
    for (int x = 100; x < 200; ++x) image.setPixel(x, y, qRgba(0, 0, 0, 0));
  }
  return AsString(Encode(image, "PNG"));
}

class SizesTest : public ::testing::Test {
 protected:
  std::string UploadPicture(const std::string& bytes) {
    const CurlReply uploaded = Upload(host_.uploadHost(), bytes);
    EXPECT_EQ(uploaded.status, 200) << uploaded.error << uploaded.body;
    return FirstQuotedValue(uploaded.body);
  }
  CurlReply Get(const std::string& target, std::vector<std::string> headers = {}) {
    return Perform({.url = "https://" + host_.pictureHost() + target,
                    .caFile = host_.caFile(),
                    .headers = std::move(headers)});
  }
  HostProcess host_;
};

struct SizeCase {
  std::string name;
  std::string query;
  long status;
  int width = 0, height = 0;  // of the copy, when 200
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class SizeBoundsTest : public SizesTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeBoundsTest, AnswersTheAskedSizeOrRefuses) {
  const SizeCase& c = GetParam();
  const std::string id = UploadPicture(Photo());
  const CurlReply reply = Get("/large/" + id + "?" + c.query);
  ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
  EXPECT_EQ(reply.status, c.status) << reply.body;
  if (c.status != 200) return;
  EXPECT_EQ(reply.contentType, "image/jpeg");
  const std::optional<DeclaredSize> size = ReadDeclaredSize(AsBytes(reply.body));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, static_cast<std::uint32_t>(c.width));
  EXPECT_EQ(size->height, static_cast<std::uint32_t>(c.height));
  EXPECT_EQ(FieldOf(reply.head, "Vary"), "Accept");
}

INSTANTIATE_TEST_SUITE_P(
    Queries, SizeBoundsTest,
    ::testing::Values(SizeCase{"Width", "w=100", 200, 100, 75},
                      SizeCase{"HeightOnly", "h=30", 200, 40, 30},
                      SizeCase{"BothFitInside", "w=100&h=30", 200, 40, 30},
                      SizeCase{"NeverLarger", "w=4096", 200, 400, 300},
                      SizeCase{"OtherParametersLeftAlone", "x=1&w=200", 200, 200, 150},
                      SizeCase{"Zero", "w=0", 400}, SizeCase{"Negative", "w=-5", 400},
                      SizeCase{"Garbage", "w=abc", 400}, SizeCase{"Empty", "h=", 400},
                      SizeCase{"Huge", "w=1000000000", 400},
                      SizeCase{"OverTheMaximum", "w=4097", 400},
                      SizeCase{"Twice", "w=10&w=20", 400}, SizeCase{"Hex", "w=0x10", 400},
                      SizeCase{"Signed", "h=%2B10", 400}),
    [](const auto& info) { return info.param.name; });

TEST_F(SizesTest, TransparencyGivesPngAndAcceptGivesWebp) {
  const std::string id = UploadPicture(TransparentPng());
  const CurlReply png = Get("/large/" + id + "?w=50");
  ASSERT_EQ(png.status, 200) << png.body;
  EXPECT_EQ(png.contentType, "image/png");
  const std::optional<DeclaredSize> size = ReadDeclaredSize(AsBytes(png.body));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 50u);
  EXPECT_EQ(size->height, 25u);

  const CurlReply webp = Get("/large/" + id + "?w=50", {"Accept: image/avif,image/webp,*/*"});
  ASSERT_EQ(webp.status, 200) << webp.body;
  EXPECT_EQ(webp.contentType, "image/webp");
  EXPECT_EQ(webp.body.substr(0, 4), "RIFF");
  EXPECT_EQ(webp.body.substr(8, 4), "WEBP");
  EXPECT_NE(FieldOf(webp.head, "ETag"), FieldOf(png.head, "ETag"));

  const CurlReply refused = Get("/large/" + id + "?w=50", {"Accept: image/webp;q=0, */*"});
  EXPECT_EQ(refused.contentType, "image/png");
}

// A photo taken sideways is turned in its copy, which carries no Exif to
// say so, and the asked width is that of the turned photo.
TEST_F(SizesTest, ACopyIsTurnedAsTheCameraWasHeld) {
  CameraMetadata metadata;
  metadata.orientation = 6;
  const std::string id = UploadPicture(WithCameraMetadata(Photo(), "jpg", metadata));
  const CurlReply reply = Get("/large/" + id + "?w=150");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::optional<DeclaredSize> size = ReadDeclaredSize(AsBytes(reply.body));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 150u);
  EXPECT_EQ(size->height, 200u);
}

// The first answer makes the copy and keeps it; the next is the kept copy.
TEST_F(SizesTest, ACopyIsMadeOnceAndServedFromWhereItIsKept) {
  const std::string id = UploadPicture(Photo());
  const CurlReply first = Get("/large/" + id + "?w=120");
  ASSERT_EQ(first.status, 200) << first.body;
  const std::filesystem::path kept = host_.dataDir() / "sizes" / (id + ".w120");
  ASSERT_TRUE(std::filesystem::exists(kept));
  EXPECT_TRUE(ReadFile(kept) == first.body);

  // Another JPEG in its place: what is served now comes from there.
  const std::string marker = AsString(CmykJpeg(QuadrantImage(12, 9)));
  {
    std::ofstream out(kept, std::ios::binary | std::ios::trunc);
    out << marker;
  }
  const CurlReply second = Get("/large/" + id + "?w=120");
  ASSERT_EQ(second.status, 200);
  EXPECT_TRUE(second.body == marker);
  EXPECT_EQ(FieldOf(second.head, "ETag"), FieldOf(first.head, "ETag"));
}

// Pictures that declare more pixels than the decoders' budget are refused
// when they come, before anything is stored, so no copy of one is ever
// made; missing pictures are 404.
TEST_F(SizesTest, BombsAreNeverStoredAndMissingPicturesAre404) {
  const ByteSet jpeg = CmykJpeg(QuadrantImage(64, 48));
  ByteSet png = PngHeaderOnly(100000, 100000);
  const ByteSet tail = Encode(QuadrantImage(4, 4), "PNG");
  png.insert(png.end(), tail.begin() + 33, tail.end());  // its IDAT and IEND
  for (const std::string& bomb : {AsString(WithJpegSize(jpeg, 60000, 60000)), AsString(png)}) {
    const CurlReply uploaded = Upload(host_.uploadHost(), bomb);
    EXPECT_EQ(uploaded.status, 415) << uploaded.body;
    EXPECT_NE(uploaded.body.find("larger than pictures may be"), std::string::npos)
        << uploaded.body;
    const std::string id = Sha256Hex(bomb) + (bomb.starts_with("\xFF\xD8") ? ".jpg" : ".png");
    const CurlReply reply = Get("/large/" + id + "?w=100");
    EXPECT_EQ(reply.status, 404) << id << ": " << reply.body;
  }
  const CurlReply missing = Get("/large/" + std::string(64, 'a') + ".jpg?w=100");
  EXPECT_EQ(missing.status, 404);
}

// Every picture reply: its type from its bytes, no sniffing, nothing that
// runs, cached for good, named by its SHA-256; a client that has it gets
// 304.
TEST_F(SizesTest, PicturesAreServedSafelyAndAnswer304ToTheirTag) {
  const std::string photo = Photo();
  const std::string id = UploadPicture(photo);
  const std::string sha = id.substr(0, 64);
  const CurlReply reply = Get("/large/" + id);
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentType, "image/jpeg");
  EXPECT_EQ(FieldOf(reply.head, "X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(FieldOf(reply.head, "Content-Security-Policy"), "default-src 'none'; sandbox");
  EXPECT_EQ(FieldOf(reply.head, "Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(FieldOf(reply.head, "ETag"), "\"" + sha + "\"");

  for (const std::string& tags :
       {"\"" + sha + "\"", "W/\"" + sha + "\"", "\"x\", \"" + sha + "\"", std::string("*")}) {
    SCOPED_TRACE(tags);
    const CurlReply cached = Get("/large/" + id, {"If-None-Match: " + tags});
    EXPECT_EQ(cached.status, 304);
    EXPECT_TRUE(cached.body.empty());
    EXPECT_EQ(FieldOf(cached.head, "ETag"), "\"" + sha + "\"");
    EXPECT_EQ(FieldOf(cached.head, "Cache-Control"), "public, max-age=31536000, immutable");
  }
  const CurlReply other = Get("/large/" + id, {"If-None-Match: \"" + std::string(64, 'b') + "\""});
  EXPECT_EQ(other.status, 200);
  EXPECT_TRUE(other.body == photo);

  const CurlReply copy = Get("/large/" + id + "?w=50");
  ASSERT_EQ(copy.status, 200);
  const std::string copyTag = FieldOf(copy.head, "ETag");
  EXPECT_NE(copyTag, "\"" + sha + "\"");
  EXPECT_EQ(FieldOf(copy.head, "Content-Security-Policy"), "default-src 'none'; sandbox");
  EXPECT_EQ(Get("/large/" + id + "?w=50", {"If-None-Match: " + copyTag}).status, 304);

  const CurlReply missing = Get("/large/" + std::string(64, 'c') + ".png");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(FieldOf(missing.head, "X-Content-Type-Options"), "nosniff");
}

// A file put in the picture folder by hand under a name its bytes do not
// bear out is not served as what the name says.
TEST_F(SizesTest, TheTypeComesFromTheStoredBytes) {
  const std::string id = std::string(64, 'd') + ".png";
  {
    std::ofstream out(host_.dataDir() / "pictures" / id, std::ios::binary);
    out << "<html><script>alert(1)</script></html>";
  }
  const CurlReply reply = Get("/large/" + id);
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body.find("<script>"), std::string::npos);
}

}  // namespace
}  // namespace velmora::testing
