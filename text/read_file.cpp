#include "text/read_file.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>

#include "text/open_for_reading.h"

namespace velmora {

namespace {

FileRead Problem(ReadProblem problem, int error = 0) { return {{}, problem, error}; }

}  // namespace

FileRead ReadWholeFile(const Text& fileName) { return ReadOpenedFile(OpenForReading(fileName)); }

FileRead ReadOpenedFile(const OpenedFile& opened) {
  if (opened.problem != ReadProblem::None) return Problem(opened.problem, opened.error);
  if (opened.status.st_size <= 0) return {};

  FileRead read;
  try {
    // One allocation of the file's size: a 100 MiB picture must not be
    // copied through a chain of growing buffers.
    read.bytes.resize(static_cast<std::size_t>(opened.status.st_size));
  } catch (const std::bad_alloc&) {
    return Problem(ReadProblem::TooLarge);
  } catch (const std::length_error&) {
    return Problem(ReadProblem::TooLarge);
  }
  std::size_t filled = 0;
  while (filled < read.bytes.size()) {
    const ssize_t got =
        ::read(opened.file.get(), read.bytes.data() + filled, read.bytes.size() - filled);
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
