#pragma once

#include <sys/stat.h>

#include "text/read_problem.h"
#include "text/text.h"
#include "text/unique_fd.h"

namespace velmora {

// A regular file opened for reading whole, or why it was not.
struct OpenedFile {
  UniqueFd file;          // open, and under our shared lock, when problem is None
  struct stat status {};  // as it was once opened
  ReadProblem problem = ReadProblem::None;
  int error = 0;  // errno behind Missing, NoPermission, TooLarge and ReadError
};

// Opens a regular file without ever waiting: looked at before it is
// opened, opened non-blocking, and put under a shared advisory lock taken
// without waiting, so a FIFO, a device or a file a writer has locked gives
// its problem at once instead of holding the caller. A file larger than
// this machine's memory is TooLarge. The lock lasts as long as `file`.
OpenedFile OpenForReading(const Text& fileName);

}  // namespace velmora
