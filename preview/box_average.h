#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <vector>

namespace velmora {

// Shrinks a picture to `target` while its rows arrive one at a time, so that
// the full-size picture is never held: every target pixel is the exact
// area-weighted mean of the source pixels it covers, rounded down as Qt's
// smooth scaling rounds, so that the two agree almost everywhere to the bit.
// Rows come as 8-bit BGRA (Qt's 32-bit layout in memory); with `alpha`
// the colours are weighted by it, as Qt's smooth scaling does, and the
// result is premultiplied. Each side of `target` is at most the source's.
class BoxAverage {
 public:
  BoxAverage(QSize source, QSize target, bool alpha);

  bool valid() const { return !spans_.empty(); }
  // Adds the next source row, `source.width()` pixels.
  void AddRow(const std::uint8_t* bgra);
  // The shrunk picture, once every row was added: RGB32 without alpha,
  // ARGB32_Premultiplied with it.
  QImage Take();

 private:
  // The source pixels of one target column, [first, last) whole and the
  // partly covered ones at each end, with the weights of those ends.
  struct Span {
    int first, last;
    int headWeight, tailWeight;  // of pixel first - 1 and of pixel last
  };

  QSize source_, target_;
  bool alpha_;
  std::vector<Span> spans_;
  std::vector<std::uint64_t> rowSums_;  // one row's column sums, 4 per column
  std::vector<std::uint64_t> sums_;     // every target pixel's, 4 per pixel
  int sourceRow_ = 0;
};

}  // namespace velmora
