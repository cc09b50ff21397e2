#pragma once

#include <QFontMetrics>

#include "text/text.h"

namespace velmora {

// What the status pane shows, and its tip.
struct FittedStatus {
  Text text;
  Text tip;  // the whole wording when `text` is another; empty otherwise
};

// The first of `wordings` (longest first) whose text is at most `room`
// pixels wide in `metrics`. When none is, the shortest is cut to the room
// with an ellipsis. The pane never grows: whatever is shown fits it, and a
// shown text that is not `whole` has `whole` as its tip.
FittedStatus FitStatus(const Text& whole, const TextList& wordings, const QFontMetrics& metrics,
                       int room);

}  // namespace velmora
