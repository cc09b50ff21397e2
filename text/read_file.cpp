#include "text/read_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>

#include "text/unique_fd.h"

namespace velmora {

namespace {

FileRead Problem(ReadProblem problem, int error = 0) { return {{}, problem, error}; }

FileRead OpenProblem(int error) {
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

// A file larger than the machine's memory can never be held, whatever the
// allocator would promise under overcommit; asking would only invite the
// out-of-memory killer.
bool LargerThanMemory(off_t size) {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return false;
  return static_cast<unsigned long long>(size) >
         static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
}

}  // namespace

FileRead ReadWholeFile(const Text& fileName) {
  if (fileName.empty()) return Problem(ReadProblem::NoName);
  // Looked at before opening: opening a device or FIFO can have effects of
  // its own (a tape rewinds, a FIFO's writer wakes up).
  struct stat named {};
  if (::stat(fileName.c_str(), &named) != 0) return OpenProblem(errno);
  if (!S_ISREG(named.st_mode)) return Problem(ReadProblem::NotRegular);

  UniqueFd file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file) return OpenProblem(errno);
  // The name may have been swapped for something else since the look.
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return Problem(ReadProblem::ReadError, errno);
  if (!S_ISREG(status.st_mode)) return Problem(ReadProblem::NotRegular);

  // Linux has no mandatory locks; a shared advisory lock keeps cooperating
  // writers (which take an exclusive one) out while we read. One already
  // held by a writer means the file is being written: we do not wait.
  while (::flock(file.get(), LOCK_SH | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Problem(ReadProblem::Locked);
    break;  // a file system without locks is read all the same
  }

  if (status.st_size <= 0) return {};
  if (LargerThanMemory(status.st_size)) return Problem(ReadProblem::TooLarge);

  FileRead read;
  try {
    // One allocation of the file's size: a 100 MiB picture must not be
    // copied through a chain of growing buffers.
    read.bytes.resize(static_cast<std::size_t>(status.st_size));
  } catch (const std::bad_alloc&) {
    return Problem(ReadProblem::TooLarge);
  } catch (const std::length_error&) {
    return Problem(ReadProblem::TooLarge);
  }
  std::size_t filled = 0;
  while (filled < read.bytes.size()) {
    const ssize_t got = ::read(file.get(), read.bytes.data() + filled, read.bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Problem(ReadProblem::ReadError, errno);
    if (got == 0) break;  // the file shrank while we read it
    filled += static_cast<std::size_t>(got);
  }
  read.bytes.resize(filled);
  return read;
}

ByteSet ReadFile(const Text& fileName) { return std::move(ReadWholeFile(fileName).bytes); }

}  // namespace velmora
