#include "preview/box_average.h"

#include <algorithm>

namespace velmora {

namespace {

// A colour weighted by its alpha, rounded exactly as Qt premultiplies (a
// division by 255 without a division).
inline std::uint32_t Premultiplied(std::uint32_t colour, std::uint32_t alpha) {
  const std::uint32_t t = colour * alpha;
  return (t + (t >> 8) + 0x80) >> 8;
}

// The overlap of [a0, a1) and [b0, b1).
std::int64_t Overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
  return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

}  // namespace

BoxAverage::BoxAverage(QSize source, QSize target, bool alpha)
    : source_(source), target_(target), alpha_(alpha) {
  if (source.isEmpty() || target.isEmpty() || target.width() > source.width() ||
      target.height() > source.height())
    return;
  // Measured in units where a source pixel is target.width() wide and a
  // target pixel source.width(): both sides then meet on whole numbers.
  const std::int64_t sw = source.width(), tw = target.width();
  spans_.reserve(static_cast<std::size_t>(tw));
  for (std::int64_t c = 0; c < tw; ++c) {
    const std::int64_t begin = c * sw, end = (c + 1) * sw;
    Span span{};
    // Pixels wholly inside: x * tw >= begin and (x + 1) * tw <= end.
    span.first = static_cast<int>((begin + tw - 1) / tw);
    span.last = static_cast<int>(end / tw);
    span.headWeight =
        span.first > 0
            ? static_cast<int>(Overlap((span.first - 1) * tw, span.first * tw, begin, end))
            : 0;
    span.tailWeight =
        span.last < sw ? static_cast<int>(Overlap(span.last * tw, (span.last + 1) * tw, begin, end))
                       : 0;
    spans_.push_back(span);
  }
  rowSums_.assign(static_cast<std::size_t>(4 * tw), 0);
  sums_.assign(static_cast<std::size_t>(4 * tw * target.height()), 0);
}

void BoxAverage::AddRow(const std::uint8_t* bgra) {
  if (!valid() || sourceRow_ >= source_.height()) return;
  const std::uint32_t tw = static_cast<std::uint32_t>(target_.width());
  // Adds a partly covered pixel; sums go straight to memory, not through
  // a small array that the compiler would store and reload, stalling.
  const auto addPart = [this, bgra](int x, std::uint64_t weight, std::uint64_t* sum) {
    const std::uint8_t* p = bgra + 4 * x;
    const std::uint32_t a = alpha_ ? p[3] : 255;
    sum[0] += weight * Premultiplied(p[0], a);
    sum[1] += weight * Premultiplied(p[1], a);
    sum[2] += weight * Premultiplied(p[2], a);
    sum[3] += weight * a;
  };
  for (std::size_t c = 0; c < spans_.size(); ++c) {
    const Span& span = spans_[c];
    // Plain locals rather than an array, which the compiler would round
    // trip through memory on every pixel.
    std::uint64_t blue = 0, green = 0, red = 0, opacity = 0;
    const std::uint8_t* p = bgra + 4 * span.first;
    if (alpha_) {
      for (int x = span.first; x < span.last; ++x, p += 4) {
        const std::uint32_t a = p[3];
        blue += Premultiplied(p[0], a);
        green += Premultiplied(p[1], a);
        red += Premultiplied(p[2], a);
        opacity += a;
      }
    } else {
      for (int x = span.first; x < span.last; ++x, p += 4) {
        blue += p[0];
        green += p[1];
        red += p[2];
      }
      opacity = 255u * static_cast<std::uint64_t>(span.last - span.first);
    }
    // In 64 bits: the sums of a very wide picture pass 32.
    std::uint64_t* sum = &rowSums_[4 * c];
    sum[0] = blue * tw;
    sum[1] = green * tw;
    sum[2] = red * tw;
    sum[3] = opacity * tw;
    if (span.headWeight > 0)
      addPart(span.first - 1, static_cast<std::uint64_t>(span.headWeight), sum);
    if (span.tailWeight > 0) addPart(span.last, static_cast<std::uint64_t>(span.tailWeight), sum);
  }

  // The same on the other axis: this row covers [y * th, (y + 1) * th) and
  // target row r covers [r * sh, (r + 1) * sh).
  const std::int64_t sh = source_.height(), th = target_.height();
  const std::int64_t begin = sourceRow_ * th, end = (sourceRow_ + 1) * th;
  for (std::int64_t r = begin / sh; r < th && r * sh < end; ++r) {
    const auto weight = static_cast<std::uint64_t>(Overlap(begin, end, r * sh, (r + 1) * sh));
    if (weight == 0) continue;
    std::uint64_t* out = &sums_[static_cast<std::size_t>(4 * tw * r)];
    for (std::size_t i = 0; i < rowSums_.size(); ++i) out[i] += weight * rowSums_[i];
  }
  ++sourceRow_;
}

QImage BoxAverage::Take() {
  if (!valid()) return {};
  QImage image(target_, alpha_ ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (image.isNull()) return image;
  const std::uint64_t area =
      static_cast<std::uint64_t>(source_.width()) * static_cast<std::uint64_t>(source_.height());
  const std::size_t tw = static_cast<std::size_t>(target_.width());
  for (int r = 0; r < target_.height(); ++r) {
    std::uint8_t* line = image.scanLine(r);
    const std::uint64_t* sum = &sums_[4 * tw * static_cast<std::size_t>(r)];
    for (std::size_t i = 0; i < 4 * tw; ++i)
      line[i] = static_cast<std::uint8_t>(sum[i] / area);  // down, as Qt rounds
  }
  return image;
}

}  // namespace velmora
