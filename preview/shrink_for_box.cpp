#include "preview/shrink_for_box.h"

#include <algorithm>

namespace velmora {

QImage ShrinkForBox(const QImage& image, QSize boxSize) {
  if (image.isNull()) return image;
  // Once at the box's own size, a repaint is a plain copy; a 12-megapixel
  // source shrinks to 80 kilobytes.
  const int maxWidth = std::max(1, boxSize.width());
  const int maxHeight = std::max(1, boxSize.height());
  if (image.width() <= maxWidth && image.height() <= maxHeight) return image;
  return image.scaled(std::min(image.width(), maxWidth), std::min(image.height(), maxHeight),
                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace velmora
