#pragma once

#include "text/text.h"

namespace velmora {

// The paths of the last drop, shared by the whole process. Only the GUI
// thread touches it: it exists from CreateDroppedFiles until
// ReleaseDroppedFiles, starts empty and is only ever replaced as a whole.
// Upload workers never read it; each gets its own copy at its drop.
void CreateDroppedFiles();
const TextList& DroppedFiles();
// Installs `files`; the previous list and its texts are released.
void ReplaceDroppedFiles(TextList files);
// The exit hook: releases the list and every text in it.
void ReleaseDroppedFiles();

}  // namespace velmora
