#pragma once

// The window's texts in the user's language. Each text of the design is
// its own source text: with no translation installed (C, POSIX, Chinese
// and every other locale without one) it comes back byte for byte as the
// design has it; an English locale gets the English of
// shell/translations/velmora_en.ts. Texts are marked for lupdate with
// QT_TRANSLATE_NOOP in the context below.

#include <QCoreApplication>
#include <QString>

#include "shell/qt_text.h"
#include "text/text.h"

namespace velmora {

inline constexpr const char* kTranslationContext = "velmora";

inline QString Tr(const char* designText) {
  return QCoreApplication::translate(kTranslationContext, designText);
}

inline Text TrText(const char* designText) { return FromQString(Tr(designText)); }

}  // namespace velmora
