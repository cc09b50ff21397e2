#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>

namespace velmora::host {

// Makes renames in one folder survive a crash, with one fsync of the folder
// for all the renames that are waiting at once: concurrent uploads share the
// flush instead of queueing one each behind the other.
class FolderSync final {
 public:
  explicit FolderSync(std::filesystem::path folder) : folder_(std::move(folder)) {}
  FolderSync(const FolderSync&) = delete;
  FolderSync& operator=(const FolderSync&) = delete;

  // Returns once an fsync of the folder that began after this call has
  // ended, so every rename done before the call is on disk. False when the
  // folder could not be flushed.
  bool sync();

 private:
  std::filesystem::path folder_;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::uint64_t requested_ = 0;
  std::uint64_t done_ = 0;
  bool running_ = false;
  bool lastOk_ = true;
};

}  // namespace velmora::host
