// Metadata removal against real camera-like files: exiftool writes GPS,
// camera, XMP, IPTC, comments and a thumbnail into pictures made here; after
// StripMetadata exiftool finds none of it, the orientation and the colour
// profile stay, and the preview's decoders see the very same pixels.
#include "picture/strip_metadata.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <ostream>
#include <string>

#include "preview/decode_picture.h"
#include "tests/fixtures/picture_fixtures.h"
#include "tests/support/camera_metadata.h"

namespace velmora::testing {
namespace {

// Larger than every test picture, so that the decoders give every pixel.
const QSize kWholePicture(4096, 4096);

std::string AsString(const ByteSet& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::span<const std::uint8_t> AsBytes(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

std::string Stripped(const std::string& picture) {
  const StripOutcome outcome = StripMetadata(AsBytes(picture));
  EXPECT_TRUE(outcome.ok()) << outcome.reason;
  if (!outcome.ok()) return {};
  return AsString(outcome.picture->assemble(AsBytes(picture)));
}

void ExpectSamePixels(const std::string& original, const std::string& stripped) {
  const DecodedPicture before = DecodePicture(AsBytes(original), kWholePicture);
  const DecodedPicture after = DecodePicture(AsBytes(stripped), kWholePicture);
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(before.frames.size(), after.frames.size());
  for (std::size_t i = 0; i < before.frames.size(); ++i) {
    EXPECT_EQ(before.frames[i], after.frames[i]) << "frame " << i;
  }
  EXPECT_EQ(before.delaysMs, after.delaysMs);
}

std::string IccProfile() { return QColorSpace(QColorSpace::SRgb).iccProfile().toStdString(); }

struct CameraCase {
  std::string name;
  std::string picture;
  std::string extension;
  int orientation;  // written by the camera; 0: none
  bool icc;
};

void PrintTo(const CameraCase& c, std::ostream* out) { *out << c.name; }

std::vector<CameraCase> CameraCases() {
  const QImage quadrants = QuadrantImage(64, 48);
  const std::string jpeg = AsString(Encode(quadrants, "JPEG", 90));
  const std::string png = AsString(Encode(quadrants, "PNG"));
  const std::string gif = AsString(QuadrantGif(64, 48));
  return {
      {"JpegTurned", jpeg, "jpg", 6, true},
      {"JpegUpright", jpeg, "jpg", 1, false},
      {"JpegWithoutOrientation", jpeg, "jpg", 0, true},
      {"JpegMirrored", AsString(CmykJpeg(quadrants)), "jpg", 2, false},
      {"PngTurned", png, "png", 8, true},
      {"PngWithoutOrientation", png, "png", 0, false},
      {"Gif", gif, "gif", 0, false},
  };
}

class CameraPictureTest : public ::testing::TestWithParam<CameraCase> {};

TEST_P(CameraPictureTest, LosesWhatTellsOfTheCameraAndKeepsPixelsOrientationAndProfile) {
  const CameraCase& c = GetParam();
  CameraMetadata metadata;
  metadata.orientation = c.orientation;
  metadata.thumbnailJpeg = AsString(Encode(QuadrantImage(16, 12), "JPEG", 80));
  if (c.icc) metadata.iccProfile = IccProfile();
  const std::string camera = WithCameraMetadata(c.picture, c.extension, metadata);

  const auto before = TagsOf(camera, c.extension);
  ASSERT_FALSE(RevealingTags(before).empty()) << "exiftool wrote nothing to remove";
  if (c.extension != "gif") {
    ASSERT_EQ(before.count("GPS:GPSLatitude"), 1u);
    ASSERT_EQ(before.count("IFD1:ThumbnailLength"), 1u);
    ASSERT_EQ(before.count("IFD0:Model"), 1u);
  }
  ASSERT_EQ(before.count("XMP-dc:Creator"), 1u);
  if (c.icc) {
    ASSERT_EQ(before.count("ICC_Profile:ProfileDescription"), 1u);
  }

  const std::string stripped = Stripped(camera);
  const auto after = TagsOf(stripped, c.extension);
  EXPECT_EQ(RevealingTags(after), (std::map<std::string, std::string>{}));
  if (c.orientation > 1) {
    EXPECT_EQ(after.at("IFD0:Orientation"), std::to_string(c.orientation));
    EXPECT_EQ(after.at("IFD0:Orientation"), before.at("IFD0:Orientation"));
  } else {
    EXPECT_EQ(after.count("IFD0:Orientation"), 0u);
  }
  if (c.icc) {
    EXPECT_EQ(after.at("ICC_Profile:ProfileDescription"),
              before.at("ICC_Profile:ProfileDescription"));
  }
  EXPECT_LT(stripped.size(), camera.size());
  ExpectSamePixels(camera, stripped);
  // Stripping again changes nothing.
  const std::string again = Stripped(stripped);
  EXPECT_EQ(again, stripped);
}

INSTANTIATE_TEST_SUITE_P(Formats, CameraPictureTest, ::testing::ValuesIn(CameraCases()),
                         [](const auto& info) { return info.param.name; });

// Pictures with nothing to remove come out as they went in.
TEST(StripMetadataTest, PicturesWithoutMetadataStayByteForByte) {
  const QImage quadrants = QuadrantImage(64, 48);
  for (const std::string& picture :
       {AsString(Encode(quadrants, "PNG")), AsString(QuadrantGif(64, 48, true)),
        AsString(MakeGif(8, 8,
                         {SolidFrame(0, 0, 8, 8, 0, 10, GifDisposal::DoNotDispose),
                          SolidFrame(2, 2, 4, 4, 1, 20, GifDisposal::RestoreBackground)}))}) {
    const StripOutcome outcome = StripMetadata(AsBytes(picture));
    ASSERT_TRUE(outcome.ok()) << outcome.reason;
    EXPECT_TRUE(outcome.picture->unchanged(picture.size()));
  }
}

// Animated GIFs keep their frames, delays and looping; comments go.
TEST(StripMetadataTest, AnimatedGifKeepsItsFrames) {
  const std::string gif =
      AsString(MakeGif(8, 8,
                       {SolidFrame(0, 0, 8, 8, 0, 10, GifDisposal::DoNotDispose),
                        SolidFrame(2, 2, 4, 4, 1, 20, GifDisposal::RestoreBackground)}));
  const std::string commented = WithCameraMetadata(gif, "gif", CameraMetadata{});
  const std::string stripped = Stripped(commented);
  EXPECT_EQ(RevealingTags(TagsOf(stripped, "gif")), (std::map<std::string, std::string>{}));
  ExpectSamePixels(commented, stripped);
  EXPECT_EQ(DecodePicture(AsBytes(stripped), kWholePicture).frames.size(), 2u);
}

struct RefusedCase {
  std::string name;
  std::string bytes;
  StripProblem problem;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedPictureTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPictureTest, SaysWhyAndGivesNothing) {
  const StripOutcome outcome = StripMetadata(AsBytes(GetParam().bytes));
  EXPECT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.problem, GetParam().problem);
  EXPECT_FALSE(outcome.reason.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedPictureTest,
    ::testing::Values(
        RefusedCase{"Bmp", AsString(Encode(QuadrantImage(8, 8), "BMP")),
                    StripProblem::kNotStrippable},
        RefusedCase{"Empty", "", StripProblem::kNotStrippable},
        RefusedCase{"JpegFiller", std::string("\xff\xd8\xff\xe0\x7f\x00", 6) + std::string(64, 'j'),
                    StripProblem::kMalformed},
        RefusedCase{"JpegWithoutScan", std::string("\xff\xd8\xff\xd9", 4) + std::string(8, 0),
                    StripProblem::kMalformed},
        RefusedCase{"PngHeaderOnly", AsString(PngHeaderOnly(100, 100)), StripProblem::kMalformed},
        RefusedCase{"PngHugeChunk",
                    std::string("\x89PNG\r\n\x1a\n\xff\xff\xff\xffIHDR", 16) + std::string(20, 0),
                    StripProblem::kMalformed},
        RefusedCase{"GifNoBlocks", "GIF89a" + std::string(7, '\0') + "junk",
                    StripProblem::kMalformed}),
    [](const auto& info) { return info.param.name; });

// Every cut of a camera picture is safe to pass, and whatever comes out is
// itself stripped already.
TEST(StripMetadataTest, EveryCutIsSafe) {
  CameraMetadata metadata;
  metadata.orientation = 6;
  metadata.thumbnailJpeg = AsString(Encode(QuadrantImage(16, 12), "JPEG", 80));
  const QImage quadrants = QuadrantImage(32, 24);
  for (const auto& [picture, extension] :
       {std::pair{AsString(Encode(quadrants, "JPEG", 90)), std::string("jpg")},
        std::pair{AsString(Encode(quadrants, "PNG")), std::string("png")},
        std::pair{AsString(QuadrantGif(32, 24)), std::string("gif")}}) {
    const std::string camera = WithCameraMetadata(picture, extension, metadata);
    for (std::size_t keep = 0; keep <= camera.size(); ++keep) {
      const std::string cut = camera.substr(0, keep);
      const StripOutcome outcome = StripMetadata(AsBytes(cut));
      if (!outcome.ok()) continue;
      const std::string once = AsString(outcome.picture->assemble(AsBytes(cut)));
      const StripOutcome twice = StripMetadata(AsBytes(once));
      ASSERT_TRUE(twice.ok()) << extension << " cut at " << keep << ": " << twice.reason;
      EXPECT_TRUE(twice.picture->unchanged(once.size())) << extension << " cut at " << keep;
    }
  }
}

}  // namespace
}  // namespace velmora::testing
