// Every decoder of the preview through one table: each format in a typical
// variant, broken and hostile files, and bytes that are no picture at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "preview/decode_picture.h"
#include "tests/fixtures/picture_fixtures.h"

namespace velmora::testing {
namespace {

const QSize kBox(160, 128);

struct DecodeCase {
  std::string name;
  ByteSet bytes;
  std::size_t frames;  // 0: the box stays empty
  // Expected colours at the centres of the four quarters of the first frame
  // (top left, top right, bottom left, bottom right), when checked.
  std::optional<std::array<QRgb, 4>> quadrants = std::nullopt;
  int tolerance = 0;  // per channel, for lossy formats
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

std::vector<DecodeCase> Cases() {
  const QImage quadrants = QuadrantImage(64, 48);
  const ByteSet png = Encode(quadrants, "PNG");
  const ByteSet jpeg = Encode(quadrants, "JPEG", 95);
  const ByteSet bmp = Encode(quadrants, "BMP");
  const ByteSet icon = Encode(QuadrantImage(32, 32), "ICO");
  const ByteSet gif = QuadrantGif(64, 48);
  const ByteSet pcx8 = MakePcx(quadrants, PcxKind::Palette8);
  const ByteSet pcx1 = MakePcx(quadrants, PcxKind::Mono1);
  const ByteSet pcx24 = MakePcx(quadrants, PcxKind::Rgb24);
  const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
  const QImage grey = quadrants.convertToFormat(QImage::Format_Grayscale8);
  const std::array<QRgb, 4> greyQuadrants = {grey.pixel(16, 12), grey.pixel(48, 12),
                                             grey.pixel(16, 36), grey.pixel(48, 36)};

  ByteSet bmpTopDown = bmp;  // same rows, stored top-down with a negative height
  {
    const std::size_t offset = bmp[10] | (bmp[11] << 8);
    const std::size_t row = (bmp.size() - offset) / 48;
    for (int y = 0; y < 48; ++y)
      std::copy(bmp.begin() + offset + row * (47 - y), bmp.begin() + offset + row * (48 - y),
                bmpTopDown.begin() + offset + row * y);
    PutLe32(bmpTopDown, 22, static_cast<std::uint32_t>(-48));
  }

  return {
      {"Png", png, 1, kQuadrantColours},
      {"Jpeg", jpeg, 1, kQuadrantColours, 40},
      {"JpegGrey", Encode(grey, "JPEG", 95), 1, greyQuadrants, 40},
      {"JpegCmyk", CmykJpeg(quadrants), 1, kQuadrantColours, 40},
      {"Bmp", bmp, 1, kQuadrantColours},
      {"BmpTopDown", bmpTopDown, 1, kQuadrantColours},
      {"Icon", icon, 1, kQuadrantColours},
      {"Cursor", CursorFrom(icon), 1, kQuadrantColours},
      {"IconHoldingPng", MakeIconDirectory({png}), 1, kQuadrantColours},
      {"IconLargestPictureWins",
       MakeIconDirectory({Encode(QuadrantImage(8, 8).mirrored(true, true), "PNG"), png}), 1,
       kQuadrantColours},
      {"CursorHoldingPng", MakeIconDirectory({png}, 2), 1, kQuadrantColours},
      {"Gif", gif, 1, kQuadrantColours},
      {"GifInterlaced", QuadrantGif(64, 48, true), 1, kQuadrantColours},
      {"Pcx8Palette", pcx8, 1, kQuadrantColours},
      {"Pcx8ThreePlanes", pcx24, 1, kQuadrantColours},
      {"Pcx1", pcx1, 1, std::array<QRgb, 4>{black, white, black, white}},

      {"PngCutShort", Cut(png, png.size() / 2), 0},
      {"JpegCutShort", Cut(jpeg, jpeg.size() / 2), 0},
      {"BmpCutInHeader", Cut(bmp, 20), 0},
      {"BmpCutInPixels", Cut(bmp, bmp.size() / 2), 0},
      {"BmpPixelsPastTheEnd", [&] { ByteSet b = bmp; PutLe32(b, 10, 1u << 30); return b; }(), 0},
      {"IconCutShort", Cut(icon, icon.size() / 2), 0},
      {"GifCutInFirstFrame", Cut(gif, gif.size() - 8), 0},
      {"Pcx8CutShort", Cut(pcx8, 200), 0},
      {"Pcx1CutShort", Cut(pcx1, 140), 0},
      {"PcxHeaderOnly", Cut(pcx1, 128), 0},

      {"PngDeclaring100000Squared", PngHeaderOnly(100000, 100000), 0},
      {"JpegDeclaring65000Squared", WithJpegSize(jpeg, 65000, 65000), 0},
      {"BmpDeclaring100000Squared", WithBmpSize(bmp, 100000, 100000), 0},
      {"IconDeclaring100000Squared", WithIconSize(icon, 100000, 100000), 0},
      {"GifDeclaring65535Squared",
       [&] { ByteSet b = gif; PutLe16(b, 6, 65535); PutLe16(b, 8, 65535); return b; }(), 0},
      {"PcxDeclaring65000Squared",
       [&] { ByteSet b = pcx8; PutLe16(b, 8, 64999); PutLe16(b, 10, 64999); return b; }(), 0},

      {"Webp", WebpStart(), 0},
      {"TextErrorPage", Bytes("<html><body><h1>404 Not Found</h1></body></html>\n"), 0},
      {"PngSignatureOnlySevenBytes", Cut(png, 7), 0},
      {"Empty", {}, 0},
      {"IconEntryPastTheEnd",
       [&] { ByteSet b = MakeIconDirectory({png}); PutLe32(b, 18, 1u << 30); return b; }(), 0},
      {"IconWithNoPictures", Literal("\0\0\1\0\0\0\0\0\0\0"), 0},
  };
}

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

QRgb QuadrantCentre(const QImage& frame, int quadrant) {
  const int x = frame.width() / 4 + (quadrant % 2) * frame.width() / 2;
  const int y = frame.height() / 4 + (quadrant / 2) * frame.height() / 2;
  return frame.pixel(x, y);
}

TEST_P(DecodeTable, ShowsThePictureOrNothing) {
  const DecodeCase& c = GetParam();
  const DecodedPicture picture = DecodePicture(c.bytes, kBox);
  ASSERT_EQ(picture.frames.size(), c.frames);
  ASSERT_EQ(picture.delaysMs.size(), c.frames);
  if (!c.quadrants) return;
  const QImage& frame = picture.frames.front();
  for (int q = 0; q < 4; ++q) {
    const QRgb got = QuadrantCentre(frame, q), want = (*c.quadrants)[q];
    EXPECT_LE(std::abs(qRed(got) - qRed(want)), c.tolerance) << "quarter " << q;
    EXPECT_LE(std::abs(qGreen(got) - qGreen(want)), c.tolerance) << "quarter " << q;
    EXPECT_LE(std::abs(qBlue(got) - qBlue(want)), c.tolerance) << "quarter " << q;
    EXPECT_EQ(qAlpha(got), 255) << "quarter " << q;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// Frames are composed the way browsers play them: "restore to background"
// clears the frame's area to transparent, "restore to previous" puts back
// what was there before the frame, and tiny delays become 100 ms.
TEST(DecodeGifAnimation, ComposesFramesWithTheirDelays) {
  const ByteSet gif = MakeGif(
      40, 20,
      {SolidFrame(0, 0, 40, 20, 0, 10, GifDisposal::RestoreBackground),  // red, then cleared
       SolidFrame(0, 0, 20, 20, 1, 25, GifDisposal::RestorePrevious),    // green left, undone
       SolidFrame(20, 0, 20, 20, 2, 0, GifDisposal::DoNotDispose)});     // blue right
  const DecodedPicture picture = DecodePicture(gif, kBox);
  ASSERT_EQ(picture.frames.size(), 3u);
  EXPECT_EQ(picture.delaysMs, (std::vector<int>{100, 250, 100}));

  struct Expected { int frame; int x; QRgb colour; };
  const QRgb clear = qRgba(0, 0, 0, 0);
  for (const Expected& e : {Expected{0, 10, qRgb(255, 0, 0)}, Expected{0, 30, qRgb(255, 0, 0)},
                            Expected{1, 10, qRgb(0, 255, 0)}, Expected{1, 30, clear},
                            Expected{2, 10, clear}, Expected{2, 30, qRgb(0, 0, 255)}}) {
    const QImage& frame = picture.frames[e.frame];
    const QRgb got = frame.pixel(e.x * frame.width() / 40, frame.height() / 2);
    if (qAlpha(e.colour) == 0) {
      EXPECT_EQ(qAlpha(got), 0) << "frame " << e.frame << " x " << e.x;
    } else {
      EXPECT_EQ(got, e.colour) << "frame " << e.frame << " x " << e.x;
    }
  }
}

// An animation that breaks after its first frame still plays what came
// before the break.
TEST(DecodeGifAnimation, KeepsTheFramesBeforeABreak) {
  const ByteSet gif = MakeGif(8, 8, {SolidFrame(0, 0, 8, 8, 0, 5, GifDisposal::Unspecified),
                                     SolidFrame(0, 0, 8, 8, 1, 5, GifDisposal::Unspecified)});
  EXPECT_EQ(DecodePicture(Cut(gif, gif.size() - 6), kBox).frames.size(), 1u);
}

// Large pictures are kept at the box's size, whatever their own, so that
// repaints stay cheap; a JPEG is decoded at a reduced scale already.
TEST(DecodeSize, LargePicturesAreKeptNearTheBox) {
  const QImage large = QuadrantImage(2000, 1500);
  for (const char* format : {"PNG", "JPEG", "BMP"}) {
    const DecodedPicture picture = DecodePicture(Encode(large, format), kBox);
    ASSERT_EQ(picture.frames.size(), 1u) << format;
    const QSize size = picture.frames.front().size();
    EXPECT_EQ(size, kBox) << format;
  }
}

TEST(DecodeSize, SidesSmallerThanTheBoxKeepTheirOwnSize) {
  const DecodedPicture picture = DecodePicture(Encode(QuadrantImage(30, 300), "PNG"), kBox);
  ASSERT_EQ(picture.frames.size(), 1u);
  EXPECT_EQ(picture.frames.front().size(), QSize(30, 128));
}

}  // namespace
}  // namespace velmora::testing
