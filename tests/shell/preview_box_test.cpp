#include "shell/preview_box.h"

#include <gtest/gtest.h>

#include <QPalette>

#include "tests/fixtures/picture_fixtures.h"
#include "tests/shell/window_test_support.h"

namespace velmora::testing {
namespace {

QRgb QuarterCentre(const QImage& image, int quarter) {
  return image.pixel(image.width() / 4 + (quarter % 2) * image.width() / 2,
                     image.height() / 4 + (quarter / 2) * image.height() / 2);
}

bool OnlyBackground(const PreviewBox& box) {
  const QImage frame = box.CurrentFrame();
  const QRgb background = box.palette().color(QPalette::Button).rgb();
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x)
      if (frame.pixel(x, y) != background) return false;
  return true;
}

class PreviewBoxTest : public ::testing::Test {
 protected:
  PreviewBoxTest() {
    box_.resize(160, 128);
    QObject::connect(&box_, &PreviewBox::pictureApplied, [this] { ++applied_; });
  }
  PreviewBox box_;
  int applied_ = 0;
};

// Whatever its proportions, the picture fills the whole box.
TEST_F(PreviewBoxTest, StretchesThePictureOverTheWholeBox) {
  box_.SetPicture(Encode(QuadrantImage(300, 40), "PNG"));
  ASSERT_TRUE(box_.HasPicture());
  EXPECT_EQ(applied_, 1);
  const QImage frame = box_.CurrentFrame();
  ASSERT_EQ(frame.size(), QSize(160, 128));
  for (int q = 0; q < 4; ++q) EXPECT_EQ(QuarterCentre(frame, q), kQuadrantColours[q]) << q;
  EXPECT_EQ(frame.pixel(0, 0), kQuadrantColours[0]);
  EXPECT_EQ(frame.pixel(159, 127), kQuadrantColours[3]);
}

// What the screen shows is what CurrentFrame reports: the paint event draws
// the same picture.
TEST_F(PreviewBoxTest, PaintsWhatItReports) {
  box_.SetPicture(Encode(QuadrantImage(90, 70), "JPEG", 95));
  ASSERT_TRUE(box_.HasPicture());
  const QImage painted = box_.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(painted, box_.CurrentFrame());
  box_.SetPicture({});
  const QImage empty = box_.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(empty, box_.CurrentFrame());
}

// Bytes that are no picture replace the previous picture with nothing.
TEST_F(PreviewBoxTest, EmptiesForBytesItCannotShow) {
  const ByteSet webp = WebpStart();
  for (const ByteSet& bytes : {ByteSet{}, Bytes("<html>Not Found</html>"), webp,
                               Cut(Encode(QuadrantImage(20, 20), "PNG"), 40)}) {
    box_.SetPicture(Encode(QuadrantImage(20, 20), "BMP"));
    ASSERT_TRUE(box_.HasPicture());
    box_.SetPicture(bytes);
    EXPECT_FALSE(box_.HasPicture());
    EXPECT_TRUE(OnlyBackground(box_));
  }
}

TEST_F(PreviewBoxTest, PlaysAnAnimatedGif) {
  box_.SetPicture(MakeGif(16, 16, {SolidFrame(0, 0, 16, 16, 0, 2, GifDisposal::DoNotDispose),
                                   SolidFrame(0, 0, 16, 16, 1, 2, GifDisposal::DoNotDispose)}));
  ASSERT_TRUE(box_.HasPicture());
  EXPECT_EQ(QuarterCentre(box_.CurrentFrame(), 0), qRgb(255, 0, 0));
  EXPECT_TRUE(RunEventsUntil([&] { return QuarterCentre(box_.CurrentFrame(), 0) == qRgb(0, 255, 0); }));
  EXPECT_TRUE(RunEventsUntil([&] { return QuarterCentre(box_.CurrentFrame(), 0) == qRgb(255, 0, 0); }));
}

// Only the newest ticket's picture is shown; a direct SetPicture outdates
// every ticket taken before it.
TEST_F(PreviewBoxTest, ShowsOnlyTheNewestFetchedPicture) {
  const ByteSet png = Encode(QuadrantImage(20, 20), "PNG");
  const std::uint64_t older = box_.TakeTicket();
  const std::uint64_t newer = box_.TakeTicket();
  box_.ShowFetched(older, png, DecodePicture(png, box_.DecodeSize()));
  EXPECT_FALSE(box_.HasPicture());
  EXPECT_EQ(applied_, 0);
  box_.ShowFetched(newer, png, DecodePicture(png, box_.DecodeSize()));
  EXPECT_TRUE(box_.HasPicture());
  EXPECT_EQ(applied_, 1);

  const std::uint64_t outdated = box_.TakeTicket();
  box_.SetPicture({});
  box_.ShowFetched(outdated, png, DecodePicture(png, box_.DecodeSize()));
  EXPECT_FALSE(box_.HasPicture());
  EXPECT_EQ(applied_, 2);
}

}  // namespace
}  // namespace velmora::testing
