// The host takes the metadata out of uploaded photos before it names and
// stores them, unless started with --keep-metadata: what a camera wrote
// (GPS, maker, XMP, thumbnail) never reaches the picture listener, the
// orientation does, and one photo is one picture whatever it carried.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "picture/strip_metadata.h"
#include "tests/fixtures/picture_fixtures.h"
#include "tests/support/camera_metadata.h"
#include "tests/support/curl_client.h"
#include "tests/support/host_process.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/served_picture.h"

namespace velmora::testing {
namespace {

std::string AsString(const ByteSet& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::span<const std::uint8_t> AsBytes(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

std::string Stripped(const std::string& picture) {
  const StripOutcome outcome = StripMetadata(AsBytes(picture));
  EXPECT_TRUE(outcome.ok()) << outcome.reason;
  return outcome.ok() ? AsString(outcome.picture->assemble(AsBytes(picture))) : std::string();
}

struct PhotoCase {
  std::string name;
  std::string picture;
  std::string extension;
  std::string mimeType;
};

void PrintTo(const PhotoCase& c, std::ostream* out) { *out << c.name; }

std::string CameraPhoto(const PhotoCase& c, int orientation) {
  CameraMetadata metadata;
  metadata.orientation = orientation;
  metadata.thumbnailJpeg = AsString(CmykJpeg(QuadrantImage(16, 12)));
  return WithCameraMetadata(c.picture, c.extension, metadata);
}

std::vector<PhotoCase> PhotoCases() {
  return {
      {"Jpeg", AsString(CmykJpeg(QuadrantImage(64, 48))), "jpg", "image/jpeg"},
      {"Png", AsString(Encode(QuadrantImage(64, 48), "PNG")), "png", "image/png"},
      {"Gif", AsString(QuadrantGif(64, 48)), "gif", "image/gif"},
  };
}

class MetadataUploadTest : public ::testing::TestWithParam<PhotoCase> {};

TEST_P(MetadataUploadTest, StoredAndServedWithoutItAndNamedByWhatIsStored) {
  const PhotoCase& c = GetParam();
  const int orientation = c.extension == "gif" ? 0 : 6;
  const std::string photo = CameraPhoto(c, orientation);
  const std::string stripped = Stripped(photo);
  ASSERT_LT(stripped.size(), photo.size());
  HostProcess host(HostProcess::Options{.stripMetadata = true});

  const CurlReply uploaded = Upload(host.uploadHost(), photo);
  ASSERT_EQ(uploaded.status, 200) << uploaded.error << uploaded.body;
  const std::string id = FirstQuotedValue(uploaded.body);
  EXPECT_EQ(id, Sha256Hex(stripped) + "." + c.extension);
  EXPECT_NE(uploaded.body.find("\"size\":" + std::to_string(stripped.size())), std::string::npos)
      << uploaded.body;
  EXPECT_EQ(ReadFile(host.dataDir() / "pictures" / id), stripped);

  const CurlReply fetched = FetchPicture(host, id);
  ASSERT_EQ(fetched.status, 200) << fetched.error;
  EXPECT_EQ(fetched.contentType, c.mimeType);
  EXPECT_TRUE(fetched.body == stripped);
  const auto tags = TagsOf(fetched.body, c.extension);
  EXPECT_EQ(RevealingTags(tags), (std::map<std::string, std::string>{}));
  if (orientation != 0) EXPECT_EQ(tags.at("IFD0:Orientation"), std::to_string(orientation));
}

// Two copies of one photo that differ only in what the camera wrote are one
// picture: the same link, one file.
TEST_P(MetadataUploadTest, OnePhotoWithOtherMetadataIsOnePicture) {
  const PhotoCase& c = GetParam();
  HostProcess host(HostProcess::Options{.stripMetadata = true});
  const std::string first = CameraPhoto(c, 0);
  const CurlReply a = Upload(host.uploadHost(), first);
  const CurlReply b = Upload(host.uploadHost(), c.picture);
  ASSERT_EQ(a.status, 200) << a.body;
  ASSERT_EQ(b.status, 200) << b.body;
  EXPECT_EQ(FirstQuotedValue(a.body), FirstQuotedValue(b.body));
  EXPECT_EQ(FilesIn(host.dataDir() / "pictures"),
            std::vector<std::string>{FirstQuotedValue(a.body)});
}

TEST_P(MetadataUploadTest, KeepMetadataStoresThePhotoAsItCame) {
  const PhotoCase& c = GetParam();
  const std::string photo = CameraPhoto(c, c.extension == "gif" ? 0 : 6);
  HostProcess host;  // as tests start it: --keep-metadata
  const CurlReply uploaded = Upload(host.uploadHost(), photo);
  ASSERT_EQ(uploaded.status, 200) << uploaded.error << uploaded.body;
  const std::string id = FirstQuotedValue(uploaded.body);
  EXPECT_EQ(id, Sha256Hex(photo) + "." + c.extension);
  const CurlReply fetched = FetchPicture(host, id);
  EXPECT_TRUE(fetched.body == photo);
  EXPECT_FALSE(RevealingTags(TagsOf(fetched.body, c.extension)).empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, MetadataUploadTest, ::testing::ValuesIn(PhotoCases()),
                         [](const auto& info) { return info.param.name; });

// A form upload, and a photo large enough to wait in a spool file, lose
// their metadata too.
TEST(MetadataFormUploadTest, FormPartsAndLargePhotosAreStrippedToo) {
  HostProcess host(HostProcess::Options{.stripMetadata = true});
  // Noise does not compress: well over the size kept in memory anywhere.
  QImage noise(700, 500, QImage::Format_RGB32);
  std::uint32_t seed = 12345;
  for (int y = 0; y < noise.height(); ++y) {
    for (int x = 0; x < noise.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      noise.setPixel(x, y, seed >> 8);
    }
  }
  CameraMetadata metadata;
  metadata.orientation = 3;
  const std::string photo = WithCameraMetadata(AsString(CmykJpeg(noise)), "jpg", metadata);
  ASSERT_GT(photo.size(), 512u * 1024);
  const std::string stripped = Stripped(photo);
  const std::string boundary = "velmora-boundary";
  const std::string form = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; "
                           "filename=\"photo.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" +
                           photo + "\r\n--" + boundary + "--\r\n";
  for (const bool asForm : {false, true}) {
    SCOPED_TRACE(asForm ? "form" : "raw");
    const CurlReply uploaded = Perform(
        {.url = "http://" + host.uploadHost() + "/upload",
         .body = asForm ? &form : &photo,
         .contentType = asForm ? "multipart/form-data; boundary=" + boundary : "image/jpeg"});
    ASSERT_EQ(uploaded.status, 200) << uploaded.error << uploaded.body;
    const std::string id = FirstQuotedValue(uploaded.body);
    EXPECT_EQ(id, Sha256Hex(stripped) + ".jpg");
    EXPECT_TRUE(ReadFile(host.dataDir() / "pictures" / id) == stripped);
  }
  EXPECT_EQ(FilesIn(host.dataDir() / "pictures").size(), 1u);
}

}  // namespace
}  // namespace velmora::testing
