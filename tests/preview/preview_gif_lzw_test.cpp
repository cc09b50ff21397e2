// GIF frames are decoded from their LZW codes here, not by giflib: noise
// fills the code table again and again (codes up to 12 bits, then a clear),
// and every pixel must still come out with its own colour.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "preview/decode_picture.h"
#include "tests/fixtures/picture_fixtures.h"

namespace velmora::testing {
namespace {


const QSize kBox(160, 128);

class GifNoise : public ::testing::TestWithParam<bool> {};

TEST_P(GifNoise, EveryPixelKeepsItsColour) {
  const bool interlaced = GetParam();
  // No larger than the box, so that the frame is shown as it is.
  const int width = 157, height = 121;
  GifFrame frame{0, 0, width, height, {}, 0, GifDisposal::Unspecified, kNoTransparentColour};
  std::mt19937 noise(11);
  for (int i = 0; i < width * height; ++i)
    frame.indices.push_back(static_cast<std::uint8_t>(noise() % 4));
  const QRgb palette[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};

  const DecodedPicture picture = DecodePicture(MakeGif(width, height, {frame}, interlaced), kBox);

  ASSERT_EQ(picture.frames.size(), 1u);
  const QImage& got = picture.frames.front();
  ASSERT_EQ(got.size(), QSize(width, height));
  int wrong = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      wrong += got.pixel(x, y) != palette[frame.indices[static_cast<std::size_t>(y * width + x)]];
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, GifNoise, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "Interlaced" : "Progressive");
});

}  // namespace
}  // namespace velmora::testing
