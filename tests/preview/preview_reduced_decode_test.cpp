// Pictures larger than the box take shortcuts: a PNG is averaged down while
// its rows arrive, a progressive JPEG decoded at 1/8 skips the AC scans that
// such a decode cannot use. Neither shortcut may change what the box shows,
// nor let a broken file through.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <cstdlib>
#include <string>

#include "preview/decode_picture.h"
#include "tests/fixtures/picture_fixtures.h"

namespace velmora::testing {
namespace {


const QSize kBox(160, 128);

// Quadrants with a soft diagonal ramp and a few sharp lines, so that a
// wrong weight or an off-by-one row shows in the averages.
QImage BusyPicture(int width, int height) {
  QImage image = QuadrantImage(width, height);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int ramp = (x + y) % 64;
      const QRgb c = row[x];
      row[x] = (x % 97 == 0 || y % 89 == 0)
                   ? qRgb(0, 0, 0)
                   : qRgb(std::abs(qRed(c) - ramp), std::abs(qGreen(c) - ramp),
                          std::abs(qBlue(c) - ramp));
    }
  }
  return image;
}

QImage WithAlphaHoles(QImage image) {
  image = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int alpha = (x / 40 + y / 40) % 3 == 0 ? 0 : (x * 255 / image.width());
      row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), alpha);
    }
  }
  return image;
}

ByteSet ProgressiveJpeg(const QImage& image) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "JPEG");
  writer.setQuality(85);
  writer.setProgressiveScanWrite(true);
  EXPECT_TRUE(writer.write(image));
  return ByteSet(data.begin(), data.end());
}

// The most any channel of `got` is off from `want`, both premultiplied.
int LargestDifference(const QImage& got, const QImage& want) {
  if (got.size() != want.size()) return 256;
  const QImage a = got.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage b = want.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  int largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x)
      for (int shift = 0; shift < 32; shift += 8)
        largest = std::max(largest, std::abs(static_cast<int>((p[x] >> shift) & 0xFF) -
                                             static_cast<int>((q[x] >> shift) & 0xFF)));
  }
  return largest;
}

struct PngCase {
  std::string name;
  QImage picture;
};

void PrintTo(const PngCase& c, std::ostream* out) { *out << c.name; }

class LargePng : public ::testing::TestWithParam<PngCase> {};

// Whatever the kind of PNG, the averaged rows come within one step of Qt
// decoding the whole picture in true colour and shrinking it smoothly
// (Qt shrinks a palette picture to palette colours; the box does not).
TEST_P(LargePng, MatchesTheWholeDecodeShrunk) {
  const QImage& picture = GetParam().picture;
  const ByteSet png = Encode(picture, "PNG");
  QImage whole;
  ASSERT_TRUE(whole.loadFromData(png.data(), static_cast<int>(png.size()), "PNG"));
  whole =
      whole.convertToFormat(whole.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  const QSize size = whole.size().boundedTo(kBox);
  const QImage want = whole.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

  const DecodedPicture got = DecodePicture(png, kBox);

  ASSERT_EQ(got.frames.size(), 1u);
  EXPECT_EQ(got.frames.front().size(), size);
  EXPECT_LE(LargestDifference(got.frames.front(), want), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LargePng,
    ::testing::Values(
        PngCase{"Rgb", BusyPicture(803, 611)},
        PngCase{"RgbWithAlpha", WithAlphaHoles(BusyPicture(803, 611))},
        PngCase{"Palette", BusyPicture(803, 611).convertToFormat(QImage::Format_Indexed8)},
        PngCase{"Grey", BusyPicture(803, 611).convertToFormat(QImage::Format_Grayscale8)},
        PngCase{"SixteenBits", BusyPicture(803, 611).convertToFormat(QImage::Format_RGBX64)},
        PngCase{"TallAndNarrow", BusyPicture(150, 2000)}),
    [](const auto& info) { return info.param.name; });

// Read row by row, a PNG is still refused when it ends early: in its rows,
// or after them, before its end chunk.
TEST(LargePngBroken, CutShortShowsNothing) {
  const ByteSet png = Encode(BusyPicture(803, 611), "PNG");
  for (const std::size_t keep : {png.size() / 2, png.size() - 12}) {
    EXPECT_TRUE(DecodePicture(Cut(png, keep), kBox).empty()) << keep << " of " << png.size();
  }
}

// The AC scans a 1/8 decode cannot use are left out; the pixels are those
// of a decode of every scan. A stray byte after the start marker makes the
// scan filter give up (libjpeg only warns about it), which gives the
// decode of every scan to compare with.
TEST(ProgressiveJpeg, SkippedScansChangeNoPixel) {
  const ByteSet jpeg = ProgressiveJpeg(BusyPicture(1600, 1200));
  ByteSet whole = jpeg;
  whole.insert(whole.begin() + 2, 0x00);

  const DecodedPicture reduced = DecodePicture(jpeg, kBox);
  const DecodedPicture reference = DecodePicture(whole, kBox);

  ASSERT_EQ(reduced.frames.size(), 1u);
  ASSERT_EQ(reference.frames.size(), 1u);
  EXPECT_EQ(reduced.frames.front().size(), kBox);
  EXPECT_EQ(reduced.frames.front(), reference.frames.front());
}

TEST(ProgressiveJpeg, CutShortShowsNothing) {
  const ByteSet jpeg = ProgressiveJpeg(BusyPicture(1600, 1200));
  for (const std::size_t keep : {jpeg.size() / 3, jpeg.size() - 2}) {
    EXPECT_TRUE(DecodePicture(Cut(jpeg, keep), kBox).empty()) << keep << " of " << jpeg.size();
  }
}

}  // namespace
}  // namespace velmora::testing
