#pragma once

#include <filesystem>
#include <stdexcept>

#include "text/unique_fd.h"

namespace velmora::host {

class DataLockError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An exclusive lock on a data folder, held for the life of the object. Only
// one host at a time may own a folder: it alone cleans up temporary files
// there. The kernel drops the lock with the process, however it ends.
class DataLock final {
 public:
  // Throws DataLockError, naming the folder, when another process holds it
  // or the lock file cannot be made.
  explicit DataLock(const std::filesystem::path& dataDir);

 private:
  UniqueFd fd_;
};

}  // namespace velmora::host
