#pragma once

#include <chrono>
#include <cstdint>

#include "text/text.h"

namespace velmora {

// Where the upload of one file of a batch stands.
struct UploadProgress {
  int index = 0;           // the file's place in the batch, from 1
  int count = 0;           // files in the batch
  std::int64_t sent = 0;   // bytes of this file sent so far
  std::int64_t total = 0;  // the file's size; 0 or less when not known
  // Since this file's upload started; the rate is the average over it.
  std::chrono::milliseconds elapsed{0};
};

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
