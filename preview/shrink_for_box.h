#pragma once

#include <QImage>
#include <QSize>

namespace velmora {

// The picture is redrawn stretched on every repaint, so large decodes are
// brought down once to the box's size. Each side is bounded on its own
// because the aspect ratio is not kept anyway; smaller sides stay as they are.
QImage ShrinkForBox(const QImage& image, QSize boxSize);

}  // namespace velmora
