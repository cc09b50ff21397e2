#pragma once

// Conversions between the program's texts and Qt strings. Qt 6 treats every
// 8-bit string on Linux as UTF-8, and so does the program's code page, so
// the bytes pass through unchanged both ways.

#include <QByteArray>
#include <QString>

#include "text/text.h"

namespace velmora {

inline QString ToQString(const Text& text) {
  return QString::fromUtf8(text.view().data(), static_cast<qsizetype>(text.view().size()));
}

inline Text FromQString(const QString& string) {
  const QByteArray bytes = string.toUtf8();
  return Text(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

}  // namespace velmora
