#include "host/app/data_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>

namespace velmora::host {

DataLock::DataLock(const std::filesystem::path& dataDir) {
  const auto path = dataDir / "host.lock";
  fd_.reset(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd_) {
    throw DataLockError("cannot create " + path.string() + ": " +
                        std::generic_category().message(errno));
  }
  int result;
  while ((result = flock(fd_.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (result != 0) {
    const int error = errno;
    fd_.reset();
    if (error == EWOULDBLOCK) {
      throw DataLockError("the data folder " + dataDir.string() +
                          " is in use by another velmora-host; give each host its own --data");
    }
    throw DataLockError("cannot lock " + path.string() + ": " +
                        std::generic_category().message(error));
  }
}

}  // namespace velmora::host
