#include "picture/picture_walk.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/fixtures/picture_fixtures.h"
#include "tests/support/multi_picture_jpeg.h"
#include "tests/support/polyglot_pictures.h"
#include "tests/support/sample_pictures.h"

namespace velmora::testing {
namespace {

ByteSet FromString(const std::string& text) { return ByteSet(text.begin(), text.end()); }
std::string AsString(const ByteSet& bytes) { return std::string(bytes.begin(), bytes.end()); }

ByteSet Joined(ByteSet first, const ByteSet& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The walk's verdict when the bytes come in pieces of `piece` bytes.
std::optional<std::string> WalkInPieces(const ByteSet& bytes, std::size_t piece) {
  PictureWalk walk;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    if (!walk.feed({bytes.data() + at, std::min(piece, bytes.size() - at)})) break;
  }
  return walk.finish();
}

ByteSet ProgressiveJpeg(const QImage& image) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "JPEG");
  writer.setQuality(90);
  writer.setProgressiveScanWrite(true);
  writer.write(image);
  return ByteSet(data.begin(), data.end());
}

void AppendBe32(ByteSet& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

ByteSet PngChunk(const std::string& type, const ByteSet& data) {
  ByteSet chunk;
  AppendBe32(chunk, static_cast<std::uint32_t>(data.size()));
  chunk.insert(chunk.end(), type.begin(), type.end());
  chunk.insert(chunk.end(), data.begin(), data.end());
  // zlib answers 0 for a missing buffer, whatever the CRC so far.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  AppendBe32(chunk, static_cast<std::uint32_t>(crc));
  return chunk;
}

// An interlaced (Adam7) 2 x 2 grey PNG: pass 1 holds the top left pixel,
// pass 6 the top right one, pass 7 the bottom row.
ByteSet InterlacedPng() {
  const ByteSet raw = Literal(
      "\0\x10"
      "\0\x20"
      "\0\x30\x40");
  uLongf size = compressBound(raw.size());
  ByteSet packed(size);
  compress(packed.data(), &size, raw.data(), raw.size());
  packed.resize(size);
  ByteSet header;
  AppendBe32(header, 2);
  AppendBe32(header, 2);
  header.insert(header.end(), {8, 0, 0, 0, 1});
  ByteSet png = Literal("\x89PNG\r\n\x1a\n");
  png = Joined(png, PngChunk("IHDR", header));
  png = Joined(png, PngChunk("IDAT", packed));
  return Joined(png, PngChunk("IEND", {}));
}

// 16 x 8 grey, two blocks with a restart marker between them (DRI of 1).
ByteSet JpegWithRestarts() {
  ByteSet jpeg = Literal("\xFF\xD8\xFF\xDB\0\x43\0");
  jpeg.insert(jpeg.end(), 64, 1);
  const ByteSet rest = Literal(
      "\xFF\xC0\0\x0B\x08\0\x08\0\x10\x01\x01\x11\0"
      "\xFF\xC4\0\x14\0\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
      "\xFF\xC4\0\x14\x10\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
      "\xFF\xDD\0\x04\0\x01"
      "\xFF\xDA\0\x08\x01\x01\0\0\x3F\0"
      "\x3F\xFF\xD0\x3F\xFF\xD9");
  return Joined(jpeg, rest);
}

// A 4 x 2 bitmap of 16 bits a pixel with 5-6-5 colour masks.
ByteSet Bmp16() {
  ByteSet bmp = Literal("BM\0\0\0\0\0\0\0\0\x42\0\0\0");
  ByteSet info(40, 0);
  PutLe32(info, 0, 40);
  PutLe32(info, 4, 4);
  PutLe32(info, 8, 2);
  PutLe16(info, 12, 1);
  PutLe16(info, 14, 16);
  PutLe32(info, 16, 3);  // bit fields
  bmp = Joined(bmp, info);
  bmp = Joined(bmp, Literal("\0\xF8\0\0\xE0\x07\0\0\x1F\0\0\0"));
  bmp.insert(bmp.end(), 16, 0x5A);  // two rows of 8 bytes
  PutLe32(bmp, 2, static_cast<std::uint32_t>(bmp.size()));
  return bmp;
}

// A lossy WebP: the VP8 frame header of a 16 x 16 picture, then its data.
ByteSet LossyWebp() {
  ByteSet frame = Literal("\x50\x01\0\x9d\x01\x2a\x10\0\x10\0");
  frame.insert(frame.end(), 30, 0x11);
  ByteSet webp = Literal("RIFF\0\0\0\0WEBPVP8 \0\0\0\0");
  PutLe32(webp, 16, static_cast<std::uint32_t>(frame.size()));
  webp = Joined(webp, frame);
  PutLe32(webp, 4, static_cast<std::uint32_t>(webp.size() - 8));
  return webp;
}

// An extended WebP: VP8X with alpha and EXIF, then ALPH, VP8 and EXIF chunks.
ByteSet ExtendedWebp() {
  ByteSet webp = Literal("RIFF\0\0\0\0WEBPVP8X\x0a\0\0\0\x18\0\0\0\x0f\0\0\x0f\0\0");
  webp = Joined(webp, Literal("ALPH\x03\0\0\0\0\x01\x02\0"));  // odd size: padded
  ByteSet lossy = LossyWebp();
  webp.insert(webp.end(), lossy.begin() + 12, lossy.end());
  webp = Joined(webp, Literal("EXIF\x04\0\0\0MM\0*"));
  PutLe32(webp, 4, static_cast<std::uint32_t>(webp.size() - 8));
  return webp;
}

struct WalkCase {
  std::string name;
  ByteSet bytes;
  std::string cause;  // empty: a whole picture
};

void PrintTo(const WalkCase& walkCase, std::ostream* out) { *out << walkCase.name; }

std::vector<WalkCase> WholePictures() {
  const QImage quadrants = QuadrantImage(40, 24);
  QImage indexed = quadrants.convertToFormat(QImage::Format_Indexed8);
  QImage mono = quadrants.convertToFormat(QImage::Format_Mono);
  std::vector<GifFrame> frames = {
      SolidFrame(0, 0, 16, 16, 0, 10, GifDisposal::DoNotDispose),
      SolidFrame(4, 4, 8, 8, 1, 10, GifDisposal::RestoreBackground),
      SolidFrame(2, 2, 4, 4, 2, 10, GifDisposal::RestorePrevious),
  };
  const ByteSet smallIcon = Encode(QuadrantImage(16, 16), "ICO");
  const ByteSet smallIconBitmap(smallIcon.begin() + 22, smallIcon.end());  // after the directory
  std::vector<WalkCase> cases = {
      {"Png", Encode(quadrants, "PNG"), ""},
      {"PngWithAlpha", Encode(quadrants.convertToFormat(QImage::Format_ARGB32), "PNG"), ""},
      {"PngInterlaced", InterlacedPng(), ""},
      {"JpegBaseline", Encode(quadrants, "JPEG", 90), ""},
      {"JpegProgressive", ProgressiveJpeg(QuadrantImage(64, 48)), ""},
      {"JpegGrey", Encode(quadrants.convertToFormat(QImage::Format_Grayscale8), "JPEG", 80), ""},
      {"JpegCmyk", CmykJpeg(quadrants), ""},
      {"JpegWithRestartMarkers", JpegWithRestarts(), ""},
      {"Gif", QuadrantGif(20, 12), ""},
      {"GifInterlaced", QuadrantGif(20, 12, true), ""},
      {"GifAnimated", MakeGif(16, 16, frames), ""},
      {"Bmp24", Encode(quadrants, "BMP"), ""},
      {"Bmp32", Encode(quadrants.convertToFormat(QImage::Format_ARGB32), "BMP"), ""},
      {"Bmp16", Bmp16(), ""},
      {"Bmp8", Encode(indexed, "BMP"), ""},
      {"Bmp1", Encode(mono, "BMP"), ""},
      {"Ico", Encode(QuadrantImage(32, 32), "ICO"), ""},
      {"IcoWithPng", MakeIconDirectory({Encode(QuadrantImage(48, 48), "PNG")}), ""},
      {"IcoWithPngAndBitmap",
       MakeIconDirectory({Encode(QuadrantImage(48, 48), "PNG"), smallIconBitmap}), ""},
      {"Cursor", CursorFrom(Encode(QuadrantImage(32, 32), "ICO")), ""},
      {"Pcx8", MakePcx(quadrants, PcxKind::Palette8), ""},
      {"Pcx24", MakePcx(quadrants, PcxKind::Rgb24), ""},
      {"Pcx1", MakePcx(quadrants, PcxKind::Mono1), ""},
      {"WebpLossy", LossyWebp(), ""},
      {"WebpExtended", ExtendedWebp(), ""},
  };
  for (const SamplePicture& sample : SamplesOfEveryFormat(3)) {
    cases.push_back({"Sample_" + sample.name, FromString(sample.bytes), ""});
  }
  // JPEGs that hold further images after the first, as phones write HDR
  // photos with their gain maps: index in the first, the others whole.
  const std::string first = AsString(Encode(quadrants, "JPEG", 90));
  const std::string second = AsString(ProgressiveJpeg(QuadrantImage(64, 48)));
  const std::string both = MultiPictureJpeg({first, second});
  // The most fill the walk takes between two images, zeros and 0xFF.
  const std::string filled = both.substr(0, both.size() - second.size()) +
                             std::string("\0\0\0\0\xFF\xFF\xFF\xFF", 8) + second;
  cases.push_back({"JpegMultiPicture", FromString(SampleMultiPictureJpeg(3)), ""});
  cases.push_back({"JpegMultiPictureOfThree",
                   FromString(MultiPictureJpeg({first, second, AsString(JpegWithRestarts())})),
                   ""});
  cases.push_back({"JpegMultiPictureWithFill", FromString(filled), ""});
  return cases;
}

std::vector<WalkCase> BrokenPictures() {
  const QImage quadrants = QuadrantImage(40, 24);
  const ByteSet png = Encode(quadrants, "PNG");
  const ByteSet jpeg = Encode(quadrants, "JPEG", 90);
  const ByteSet gif = QuadrantGif(20, 12);
  const ByteSet bmp = Encode(quadrants, "BMP");
  const ByteSet icon = MakeIconDirectory({png});
  const ByteSet webp = LossyWebp();
  ByteSet pngBadCrc = png;
  pngBadCrc[png.size() - 20] ^= 0x01;  // inside the last IDAT's data
  ByteSet jpegTwoImages = Joined(jpeg, jpeg);
  ByteSet gifBadBlock = Cut(gif, gif.size() - 1);
  gifBadBlock.push_back('!' + 1);
  gifBadBlock.push_back(0x3B);
  ByteSet webpLong = webp;
  PutLe32(webpLong, 4, static_cast<std::uint32_t>(webp.size()));  // 8 more than there are
  ByteSet webpShort = webp;
  PutLe32(webpShort, 4, static_cast<std::uint32_t>(webp.size() - 10));
  ByteSet iconGap = MakeIconDirectory({png});
  PutLe32(iconGap, 18, 26);  // four bytes after the directory are nobody's
  iconGap.insert(iconGap.begin() + 22, 4, 0);
  ByteSet bmpPadded = Joined(bmp, Literal("\0\0"));
  PutLe32(bmpPadded, 2, static_cast<std::uint32_t>(bmpPadded.size()));
  const std::string multiPicture = SampleMultiPictureJpeg(5);
  const std::string secondImage = AsString(jpeg);
  const std::string firstWithIndex = MultiPictureJpeg({AsString(jpeg)});
  ByteSet bmpGap = bmp;
  PutLe32(bmpGap, 10, 54 + 64);
  bmpGap.insert(bmpGap.begin() + 54, 64, '<');
  return {
      {"PngCutShort", Cut(png, png.size() - 12), "the PNG picture is cut short"},
      {"PngBadCrc", pngBadCrc, "CRC of the PNG's IDAT chunk does not match"},
      {"PngHuge", Joined(PngHeaderOnly(100000, 100000), Literal("\0\0\0\0IEND\xae\x42\x60\x82")),
       "larger than pictures may be"},
      {"PngWithoutData", Joined(PngHeaderOnly(1, 1), Literal("\0\0\0\0IEND\xae\x42\x60\x82")),
       "no IDAT"},
      {"JpegWithoutEoi", Cut(jpeg, jpeg.size() - 2), "the JPEG picture is cut short"},
      {"JpegTwice", jpegTwoImages, "bytes follow the end of the JPEG picture"},
      {"JpegHuge", WithJpegSize(jpeg, 65000, 65000), "larger than pictures may be"},
      {"JpegNoSize", WithJpegSize(jpeg, 0, 0), "declares no pixels"},
      {"JpegMultiPictureSecondCutShort", Cut(FromString(multiPicture), multiPicture.size() - 600),
       "the JPEG picture is cut short"},
      {"JpegMultiPictureSecondOnlySoi", FromString(firstWithIndex + "\xFF\xD8"),
       "the JPEG picture is cut short"},
      {"JpegMultiPictureSecondHuge",
       FromString(MultiPictureJpeg({secondImage, AsString(WithJpegSize(jpeg, 65000, 65000))})),
       "larger than pictures may be"},
      {"JpegMultiPictureTooMuchFill",
       FromString(firstWithIndex + std::string(9, '\0') + secondImage),
       "bytes follow the end of the JPEG picture"},
      {"JpegMultiPictureFillThenHtml", FromString(multiPicture + std::string("\0\xFF<html>", 8)),
       "bytes follow the end of the JPEG picture"},
      {"JpegMultiPictureThenPng", Joined(FromString(multiPicture), png),
       "bytes follow the end of the JPEG picture"},
      {"JpegIndexOnlyInTheSecondImage", FromString(secondImage + firstWithIndex),
       "bytes follow the end of the JPEG picture"},
      {"GifWithoutTrailer", Cut(gif, gif.size() - 1), "the GIF picture is cut short"},
      {"GifUnknownBlock", gifBadBlock, "block of unknown kind"},
      {"BmpCutShort", Cut(bmp, bmp.size() - 1), "the BMP picture is cut short"},
      {"BmpHuge", WithBmpSize(bmp, 50000, 50000), "larger than pictures may be"},
      {"BmpGapBeforePixels", bmpGap, "more bytes before its pixels"},
      {"BmpPaddedBeyondItsSize", Joined(bmpPadded, Literal("\0\0")), "bytes follow the end"},
      {"IconGap", iconGap, "not where its directory says"},
      {"IconHuge",
       WithIconSize(MakeIconDirectory({ByteSet(bmp.begin() + 14, bmp.end())}), 60000, 60000),
       "larger than pictures may be"},
      {"WebpRiffLongerThanBody", webpLong, "the WebP picture is cut short"},
      {"WebpRiffShorterThanBody", webpShort, "WebP"},
      {"PcxCutShort", Cut(MakePcx(quadrants, PcxKind::Palette8), 500),
       "the PCX picture is cut short"},
      {"ShorterThanAnyPicture", Literal("GIF89a\1\0\1\0\0"), "the GIF picture is cut short"},
      {"NoPicture", FromString("just some text, long enough"), "not a picture"},
  };
}

class WholePictureTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WholePictureTest, IsWholeInPiecesOfAnySize) {
  const ByteSet& bytes = GetParam().bytes;
  ASSERT_GT(bytes.size(), 12u);
  for (std::size_t piece :
       {bytes.size(), std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{4096}}) {
    EXPECT_EQ(WalkInPieces(bytes, piece), std::nullopt) << "in pieces of " << piece;
  }
}

TEST_P(WholePictureTest, IsNoPictureCutShortOrFollowedByAnything) {
  const ByteSet& bytes = GetParam().bytes;
  const std::optional<std::string> cut = WalkPicture(Cut(bytes, bytes.size() - 1));
  ASSERT_TRUE(cut.has_value());
  EXPECT_NE(cut->find("cut short"), std::string::npos) << *cut;
  for (const ByteSet& tail : {Literal("\0"), Literal("<html>"), Literal("PK\x03\x04")}) {
    const std::optional<std::string> followed = WalkPicture(Joined(bytes, tail));
    ASSERT_TRUE(followed.has_value());
    EXPECT_NE(followed->find("bytes follow the end"), std::string::npos) << *followed;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, WholePictureTest, ::testing::ValuesIn(WholePictures()),
                         [](const auto& info) { return info.param.name; });

class BrokenPictureTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(BrokenPictureTest, IsRefusedWithItsCause) {
  for (std::size_t piece : {GetParam().bytes.size(), std::size_t{5}}) {
    const std::optional<std::string> fault = WalkInPieces(GetParam().bytes, piece);
    ASSERT_TRUE(fault.has_value()) << "in pieces of " << piece;
    EXPECT_NE(fault->find(GetParam().cause), std::string::npos) << *fault;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenPictureTest, ::testing::ValuesIn(BrokenPictures()),
                         [](const auto& info) { return info.param.name; });

class PolyglotWalkTest : public ::testing::TestWithParam<Polyglot> {};

TEST_P(PolyglotWalkTest, IsRefusedWithItsCause) {
  const std::optional<std::string> fault = WalkPicture(FromString(GetParam().bytes));
  ASSERT_TRUE(fault.has_value());
  EXPECT_NE(fault->find(GetParam().cause), std::string::npos) << *fault;
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, PolyglotWalkTest,
                         ::testing::ValuesIn(PolyglotsOfEveryFormat(5)),
                         [](const auto& info) { return info.param.name; });

TEST(PictureWalkTest, RefusesAtTheFirstByteThatCannotBelong) {
  // The walk stops as soon as the picture's end has passed: a client that
  // sends a picture and then a gigabyte is refused after the picture.
  const ByteSet png = Encode(QuadrantImage(8, 8), "PNG");
  PictureWalk walk;
  EXPECT_TRUE(walk.feed(png));
  EXPECT_FALSE(walk.feed(Literal("x")));
  EXPECT_FALSE(walk.feed(Literal("more")));
  EXPECT_EQ(walk.format(), PictureFormat::Png);
  EXPECT_EQ(walk.finish(), "bytes follow the end of the PNG picture");
}

TEST(PictureWalkTest, RefusesAfterAnImageOfAMultiPictureJpegAtTheFirstByteThatIsNoFill) {
  // Between the images only fill may wait for the next SOI; the first byte
  // that is neither ends the walk, as after any other picture.
  PictureWalk walk;
  EXPECT_TRUE(walk.feed(FromString(SampleMultiPictureJpeg(6))));
  EXPECT_TRUE(walk.feed(Literal("\0\xFF")));
  EXPECT_FALSE(walk.feed(Literal("<")));
  EXPECT_FALSE(walk.feed(Literal("html>")));
  EXPECT_EQ(walk.format(), PictureFormat::Jpeg);
  EXPECT_EQ(walk.finish(), "bytes follow the end of the JPEG picture");
}

TEST(PictureWalkTest, LargePictureCostsNoMoreThanItsPieces) {
  // A 16 MiB PNG fed in 64 KiB pieces walks through without copying it.
  const std::string png = SamplePng(9, 16 * 1024 * 1024);
  EXPECT_EQ(WalkInPieces(FromString(png), 64 * 1024), std::nullopt);
}

}  // namespace
}  // namespace velmora::testing
