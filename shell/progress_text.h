#pragma once

#include <cstdint>

#include "text/text.h"
#include "upload/upload_progress.h"

namespace velmora {

// The status pane's tip (hover text) while a file uploads, for example
// "第 2 / 5 个，已发送 1.5 MB / 4.0 MB，速度 300.0 KB/秒". A part whose numbers
// are not known is left out: the place when index or count is below 1, the
// total when it is not known, the rate while no time has passed.
Text ProgressTip(const UploadProgress& progress);

// A number of bytes as the tip words it: "512 B" below 1 KB, otherwise one
// decimal in KB, MB, GB or TB (1 KB = 1024 B), in the smallest unit that
// keeps the rounded number below 1024. Negative amounts read as 0.
Text ByteAmount(std::int64_t bytes);

}  // namespace velmora
