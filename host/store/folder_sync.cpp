#include "host/store/folder_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include "text/unique_fd.h"

namespace velmora::host {

namespace {

bool FlushFolder(const std::filesystem::path& folder) {
  const UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd && fsync(fd.get()) == 0;
}

}  // namespace

bool FolderSync::sync() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = ++requested_;
  while (done_ < ticket) {
    if (running_) {
      finished_.wait(lock);
      continue;
    }
    // This caller flushes for everyone who asked so far.
    running_ = true;
    const std::uint64_t covers = requested_;
    lock.unlock();
    const bool ok = FlushFolder(folder_);
    lock.lock();
    running_ = false;
    done_ = covers;
    lastOk_ = ok;
    finished_.notify_all();
  }
  return lastOk_;
}

}  // namespace velmora::host
