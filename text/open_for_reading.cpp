#include "text/open_for_reading.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace velmora {

namespace {

OpenedFile Problem(ReadProblem problem, int error = 0) {
  OpenedFile opened;
  opened.problem = problem;
  opened.error = error;
  return opened;
}

OpenedFile OpenProblem(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return Problem(ReadProblem::Missing, error);
    case EACCES:
    case EPERM:
      return Problem(ReadProblem::NoPermission, error);
    case ENOMEM:
    case EFBIG:
    case EOVERFLOW:
      return Problem(ReadProblem::TooLarge, error);
    default:
      return Problem(ReadProblem::ReadError, error);
  }
}

// The machine's memory in bytes, 0 when unknown. Asked once: the system
// answers it with a call of its own, and a batch opens every file.
unsigned long long PhysicalMemory() {
  static const unsigned long long bytes = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0ULL;
    return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
  }();
  return bytes;
}

// A file larger than the machine's memory can never be held, whatever the
// allocator would promise under overcommit; asking would only invite the
// out-of-memory killer.
bool LargerThanMemory(off_t size) {
  const unsigned long long memory = PhysicalMemory();
  return memory != 0 && static_cast<unsigned long long>(size) > memory;
}

}  // namespace

OpenedFile OpenForReading(const Text& fileName) {
  if (fileName.empty()) return Problem(ReadProblem::NoName);
  // Looked at before opening: opening a device or FIFO can have effects of
  // its own (a tape rewinds, a FIFO's writer wakes up).
  struct stat named {};
  if (::stat(fileName.c_str(), &named) != 0) return OpenProblem(errno);
  if (!S_ISREG(named.st_mode)) return Problem(ReadProblem::NotRegular);

  OpenedFile opened;
  opened.file.reset(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!opened.file) return OpenProblem(errno);
  // The name may have been swapped for something else since the look.
  if (::fstat(opened.file.get(), &opened.status) != 0) {
    return Problem(ReadProblem::ReadError, errno);
  }
  if (!S_ISREG(opened.status.st_mode)) return Problem(ReadProblem::NotRegular);

  // Linux has no mandatory locks; a shared advisory lock keeps cooperating
  // writers (which take an exclusive one) out while we read. One already
  // held by a writer means the file is being written: we do not wait.
  while (::flock(opened.file.get(), LOCK_SH | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Problem(ReadProblem::Locked);
    break;  // a file system without locks is read all the same
  }

  if (LargerThanMemory(opened.status.st_size)) return Problem(ReadProblem::TooLarge);
  return opened;
}

}  // namespace velmora
