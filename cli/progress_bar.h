#pragma once

#include <cstdint>
#include <string>

#include "upload/upload_progress.h"

namespace velmora {

// Pictures up to this size go up too fast for a bar to say anything.
inline constexpr std::int64_t kProgressBarFrom = 1024 * 1024;

// Whether a terminal shows a bar for this upload: only above kProgressBarFrom.
bool WantsProgressBar(const UploadProgress& progress);

// One redraw of the bar, for a terminal: back to the line's start, the
// bar, bytes sent of the total and the average rate, then the rest of the
// line cleared, e.g.
//   "\r[2/5]  45% [#############                ] 12.3 / 27.0 MiB  3.4 MiB/s\x1b[K"
// The place in the batch is left out for a batch of one, the rate while no
// time has passed.
std::string ProgressBarLine(const UploadProgress& progress);

// Clears the bar's line, so that what is printed next starts on it.
inline constexpr const char* kProgressBarErase = "\r\x1b[K";

}  // namespace velmora
