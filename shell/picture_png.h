#pragma once

#include <QByteArray>

class QImage;

namespace velmora {

// The image as PNG bytes; empty when it cannot be encoded.
QByteArray EncodePng(const QImage& image);

// Picture bytes as PNG: a PNG is kept byte for byte, any other picture Qt
// reads is re-encoded; empty when the bytes are no picture.
QByteArray AsPng(const QByteArray& bytes);

}  // namespace velmora
