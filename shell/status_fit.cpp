#include "shell/status_fit.h"

#include "shell/qt_text.h"

namespace velmora {

FittedStatus FitStatus(const Text& whole, const TextList& wordings, const QFontMetrics& metrics,
                       int room) {
  if (wordings.empty()) return {whole, {}};
  for (const Text& wording : wordings) {
    if (metrics.horizontalAdvance(ToQString(wording)) <= room) {
      return {wording, wording == whole ? Text() : whole};
    }
  }
  return {FromQString(metrics.elidedText(ToQString(wordings.back()), Qt::ElideRight, room)), whole};
}

}  // namespace velmora
