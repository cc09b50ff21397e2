#pragma once

#include <filesystem>
#include <stdexcept>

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
  ~DataLock();
  DataLock(const DataLock&) = delete;
  DataLock& operator=(const DataLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace velmora::host
