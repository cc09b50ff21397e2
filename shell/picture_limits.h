#pragma once

#include <cstdint>

#include <QImage>
#include <QSize>

namespace velmora {

// A hostile file can declare a picture of any size in a few bytes; the
// decoders ask this before they allocate anything for the pixels.
inline constexpr std::uint64_t kMaxPixelBytes = 256ull * 1024 * 1024;

bool PixelsFitBudget(std::uint64_t width, std::uint64_t height);

// The picture is redrawn stretched on every repaint, so large decodes are
// brought down once to the box's size. Each side is bounded on its own
// because the aspect ratio is not kept anyway; smaller sides stay as they are.
QImage ShrinkForBox(const QImage& image, QSize boxSize);

}  // namespace velmora
