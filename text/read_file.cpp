#include "text/read_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "text/unique_fd.h"

namespace velmora {

ByteSet ReadFile(const Text& fileName) {
  if (fileName.empty()) return {};
  UniqueFd file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return {};

  // Linux has no mandatory locks; a shared advisory lock makes cooperating
  // writers (which take an exclusive one) wait until the read is done.
  while (::flock(file.get(), LOCK_SH) != 0) {
    if (errno != EINTR) break;
  }

  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0)
    return {};

  // One allocation of the file's size: a 100 MiB picture must not be
  // copied through a chain of growing buffers.
  ByteSet bytes(static_cast<std::size_t>(status.st_size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {};
    if (got == 0) break;  // the file shrank while we read it
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace velmora
