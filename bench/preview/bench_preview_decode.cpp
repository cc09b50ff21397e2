// Time from the fetched bytes to the frames of the 160 x 128 preview box:
// our decoders against Qt's own scaled decode (QImageReader with
// setScaledSize to the box, which for JPEG decodes at a reduced DCT scale as
// we do). Beside each time, how close each output is to a full-quality
// reference, Qt's full decode scaled down with smooth filtering, as PSNR in
// dB ("inf" when equal), so that speed is never bought with a visibly worse
// preview. The two sides run in turns and the medians are compared, so the
// ratios hold on a busy machine where the times themselves do not. Every
// input comes from a fixed seed; the ratios come last, one line per picture.
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "preview/decode_picture.h"
#include "tests/fixtures/picture_fixtures.h"

namespace {

using velmora::ByteSet;
using Clock = std::chrono::steady_clock;
using Frames = std::vector<QImage>;

const QSize kBox(160, 128);

// Something photo-like: smooth gradients with grain of the given strength,
// so that neither coder meets an unrealistically easy picture.
QImage PhotoLike(int width, int height, int grain, unsigned seed) {
  QImage image(width, height, QImage::Format_RGB32);
  std::mt19937 noise(seed);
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

ByteSet ProgressiveJpeg(const QImage& image, int quality) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "JPEG");
  writer.setQuality(quality);
  writer.setProgressiveScanWrite(true);
  writer.write(image);
  return ByteSet(data.begin(), data.end());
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
  return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()));
}

Frames Ours(const ByteSet& bytes) { return velmora::DecodePicture(bytes, kBox).frames; }

// Every frame of the picture, as Qt's reader gives them: at the box's size
// when `scaled`, else at full size and then shrunk with smooth filtering.
Frames QtFrames(const QByteArray& bytes, bool scaled) {
  QByteArray data = bytes;
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  if (scaled) reader.setScaledSize(kBox);
  Frames frames;
  do {
    QImage frame = reader.read();
    if (frame.isNull()) break;
    if (!scaled) frame = frame.scaled(kBox, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    frames.push_back(std::move(frame));
  } while (reader.supportsAnimation());
  return frames;
}

// Peak signal-to-noise ratio of `frames` against `reference` over every
// channel of every frame, in dB; infinite when they are equal, NaN when the
// frame counts differ. A frame of another size is stretched to the
// reference's, as the preview box does.
double Psnr(const Frames& frames, const Frames& reference) {
  if (frames.size() != reference.size() || frames.empty()) return std::nan("");
  double squares = 0;
  std::size_t samples = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const QImage want = reference[i].convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage got = frames[i];
    if (got.size() != want.size())
      got = got.scaled(want.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    got = got.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < want.height(); ++y) {
      const auto* a = reinterpret_cast<const QRgb*>(got.constScanLine(y));
      const auto* b = reinterpret_cast<const QRgb*>(want.constScanLine(y));
      for (int x = 0; x < want.width(); ++x) {
        for (int shift = 0; shift < 32; shift += 8) {
          const int d =
              static_cast<int>((a[x] >> shift) & 0xFF) - static_cast<int>((b[x] >> shift) & 0xFF);
          squares += d * d;
        }
      }
      samples += 4 * static_cast<std::size_t>(want.width());
    }
  }
  if (squares == 0) return INFINITY;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / squares);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string DecibelText(double db) {
  if (std::isnan(db)) return "n/a";
  if (std::isinf(db)) return "inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", db);
  return text;
}

struct Figure {
  std::string name;
  double oursMs, peerMs, oursDb, peerDb;
};

// Runs both sides in turns, `runs` times each; the medians, and the PSNR of
// each side's output against the reference.
Figure Measure(const std::string& name, const ByteSet& bytes, int runs) {
  const QByteArray qtBytes = Wrap(bytes);
  std::vector<double> oursMs, peerMs;
  Frames ours, peer;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    ours = Ours(bytes);
    oursMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    start = Clock::now();
    peer = QtFrames(qtBytes, true);
    peerMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  const Frames reference = QtFrames(qtBytes, false);
  Figure figure{name, Median(oursMs), Median(peerMs), Psnr(ours, reference), Psnr(peer, reference)};
  std::printf("%-30s ours %8.2f ms %6s dB   Qt scaled decode %8.2f ms %6s dB   (%zu frames)\n",
              name.c_str(), figure.oursMs, DecibelText(figure.oursDb).c_str(), figure.peerMs,
              DecibelText(figure.peerDb).c_str(), ours.size());
  std::fflush(stdout);
  return figure;
}

bool NotWorse(double ours, double peer) {
  if (std::isnan(ours) || std::isnan(peer)) return false;
  return ours >= peer || (std::isinf(ours) && std::isinf(peer));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  using velmora::testing::Encode;

  struct Input {
    std::string name;
    std::function<ByteSet()> make;
    int runs;
  };
  // The grainy JPEG is the hard case: its entropy decoding, which no scale
  // can skip, is most of the work on both sides.
  const std::vector<Input> inputs = {
      {"JPEG 4000x3000 grainy q90", [] { return Encode(PhotoLike(4000, 3000, 24, 7), "JPEG", 90); },
       9},
      {"JPEG 4000x3000 smooth q85", [] { return Encode(PhotoLike(4000, 3000, 6, 8), "JPEG", 85); },
       9},
      {"JPEG 4000x3000 progressive",
       [] { return ProgressiveJpeg(PhotoLike(4000, 3000, 12, 9), 85); }, 9},
      {"PNG 4000x3000", [] { return Encode(PhotoLike(4000, 3000, 24, 10), "PNG"); }, 5},
      {"GIF 480x360, 24 frames", [] { return AnimatedGif(480, 360, 24); }, 9},
  };
  // An argument picks the pictures whose names contain it (for a profiler).
  const std::string only = argc > 1 ? argv[1] : "";
  std::vector<Figure> figures;
  for (const Input& input : inputs) {
    if (input.name.find(only) == std::string::npos) continue;
    const ByteSet bytes = input.make();
    std::printf("input: %-30s %9zu bytes\n", input.name.c_str(), bytes.size());
    figures.push_back(Measure(input.name, bytes, input.runs));
  }

  std::printf("\nratios ours / Qt scaled decode (target time <= 1.0, PSNR not below Qt's):\n");
  for (const Figure& f : figures) {
    const bool met = f.oursMs <= f.peerMs && NotWorse(f.oursDb, f.peerDb);
    std::printf("%-30s time %.3f   PSNR %s vs %s dB   %s\n", f.name.c_str(), f.oursMs / f.peerMs,
                DecibelText(f.oursDb).c_str(), DecibelText(f.peerDb).c_str(),
                met ? "met" : "MISSED");
  }
  return 0;
}
