// Time from the fetched bytes to a picture ready for the 160 x 128 preview,
// for a 12-megapixel JPEG, a large PNG and an animated GIF: our decoders
// against QImage::loadFromData plus scaled() of the same bytes. Prints the
// medians and their ratio; the two are measured in turns in one run, so the
// ratio holds on a busy machine where the times themselves do not.
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "preview/decode_picture.h"
#include "tests/fixtures/picture_fixtures.h"

namespace {

using velmora::ByteSet;
using Clock = std::chrono::steady_clock;

const QSize kBox(160, 128);

// Something photo-like: smooth gradients with grain of the given strength,
// so that neither coder meets an unrealistically easy picture.
QImage PhotoLike(int width, int height, int grain) {
  QImage image(width, height, QImage::Format_RGB32);
  std::mt19937 noise(7);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int n = static_cast<int>(noise() % static_cast<unsigned>(grain));
      row[x] = qRgb((x * 255 / width + n) & 0xFF, (y * 255 / height + n) & 0xFF,
                    ((x + y) * 127 / (width + height) + 64 + n) & 0xFF);
    }
  }
  return image;
}

ByteSet AnimatedGif(int width, int height, int frameCount) {
  using namespace velmora::testing;
  std::vector<GifFrame> frames;
  for (int f = 0; f < frameCount; ++f) {
    GifFrame frame{0, 0, width, height, {}, 5, GifDisposal::DoNotDispose, kNoTransparentColour};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        frame.indices.push_back(static_cast<std::uint8_t>(((x + f * 7) / 16 + y / 16) % 4));
    frames.push_back(std::move(frame));
  }
  return MakeGif(width, height, frames);
}

QByteArray Wrap(const ByteSet& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs both sides in turns and prints their medians in milliseconds.
void Compare(const char* what, int runs, const std::function<std::size_t()>& ours,
             const std::function<std::size_t()>& peer, const char* peerName) {
  std::vector<double> oursMs, peerMs;
  std::size_t sink = 0;
  for (int i = 0; i < runs; ++i) {
    for (auto [run, times] : {std::pair{&ours, &oursMs}, std::pair{&peer, &peerMs}}) {
      const auto start = Clock::now();
      sink += (*run)();
      times->push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  const double a = Median(oursMs), b = Median(peerMs);
  std::printf("%-28s ours %9.2f ms   %-34s %9.2f ms   ratio %.3f   (%zu)\n", what, a, peerName, b,
              a / b, sink % 10);
}

std::size_t Ours(const ByteSet& bytes) {
  const velmora::DecodedPicture picture = velmora::DecodePicture(bytes, kBox);
  std::size_t total = 0;
  for (const QImage& frame : picture.frames)
    total += static_cast<std::size_t>(frame.scaled(kBox, Qt::IgnoreAspectRatio,
                                                   Qt::SmoothTransformation).width());
  return total;
}

std::size_t QtLoadAndScale(const QByteArray& bytes) {
  QImage image;
  image.loadFromData(bytes);
  return static_cast<std::size_t>(
      image.scaled(kBox, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).width());
}

// Qt's reader walking every frame, as an animation player would.
std::size_t QtAllFrames(const QByteArray& bytes) {
  QByteArray data = bytes;
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  std::size_t total = 0;
  for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read())
    total += static_cast<std::size_t>(
        frame.scaled(kBox, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).width());
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  const ByteSet jpeg = velmora::testing::Encode(PhotoLike(4000, 3000, 24), "JPEG", 90);
  const ByteSet jpegSmooth = velmora::testing::Encode(PhotoLike(4000, 3000, 6), "JPEG", 85);
  const ByteSet png = velmora::testing::Encode(PhotoLike(4000, 3000, 24), "PNG");
  const ByteSet gif = AnimatedGif(480, 360, 24);
  std::printf("JPEG 4000x3000 %zu and %zu bytes, PNG 4000x3000 %zu bytes, GIF 480x360x24 %zu bytes\n",
              jpeg.size(), jpegSmooth.size(), png.size(), gif.size());

  const QByteArray jpegQt = Wrap(jpeg), jpegSmoothQt = Wrap(jpegSmooth), pngQt = Wrap(png),
                   gifQt = Wrap(gif);
  // The grainy one is the hard case: its entropy decoding, which no scale
  // can skip, is a large share of Qt's whole decode.
  Compare("JPEG 12 MP grainy q90", 7, [&] { return Ours(jpeg); },
          [&] { return QtLoadAndScale(jpegQt); }, "QImage::loadFromData + scaled");
  Compare("JPEG 12 MP smooth q85", 7, [&] { return Ours(jpegSmooth); },
          [&] { return QtLoadAndScale(jpegSmoothQt); }, "QImage::loadFromData + scaled");
  Compare("PNG 12 MP", 5, [&] { return Ours(png); }, [&] { return QtLoadAndScale(pngQt); },
          "QImage::loadFromData + scaled");
  Compare("GIF animated, all frames", 7, [&] { return Ours(gif); },
          [&] { return QtAllFrames(gifQt); }, "QImageReader all frames + scaled");
  Compare("GIF animated vs 1st frame", 7, [&] { return Ours(gif); },
          [&] { return QtLoadAndScale(gifQt); }, "QImage::loadFromData + scaled");
  std::printf("targets: JPEG ratio <= 0.3; PNG and GIF (all frames) ratio <= 1\n");
  return 0;
}
