#pragma once

#include <chrono>
#include <cstdint>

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

}  // namespace velmora
