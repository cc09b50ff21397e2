#pragma once

#include <QFontMetrics>

#include "text/text.h"

namespace velmora {

// What the status pane shows, and its tip.
struct FittedStatus {
  Text text;
  Text tip;  // the whole wording when `text` is a shorter one; empty otherwise
};

// The first of `wordings` (whole first, shortest last) whose text is at
// most `room` pixels wide in `metrics`. When none is, the shortest is cut
// to the room with an ellipsis. The pane never grows: whatever is shown
// fits it, and a shown text that is not the whole wording has the whole
// one as its tip.
FittedStatus FitStatus(const TextList& wordings, const QFontMetrics& metrics, int room);

}  // namespace velmora
