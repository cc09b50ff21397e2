#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "text/read_problem.h"
#include "text/text.h"
#include "text/unique_fd.h"

namespace velmora {

// A regular file held as a read-only private mapping of itself rather than
// as a copy: a picture of hundreds of megabytes is read straight from the
// page cache, with no buffer of its size to allocate, fill and fault in.
// The file stays open, under our shared lock, for the mapping's whole life.
//
// What another program does meanwhile: one that truncates the file makes
// the bytes past the cut read as zeros (see GuardMappedRange) instead of
// ending the process; one that writes to it may change bytes not read yet.
// Either way Changed() says so afterwards, and whoever read the bytes
// treats them as not the file's.
//
// A file smaller than kSmallestMappedFile is read into a copy instead:
// below that size, setting a mapping up, faulting it in and taking it down
// costs more than copying the bytes (measured on tmpfs: 10 against 3 us a
// file at 4 KiB, even at 384 KiB, 60 against 130 us at 1 MiB). So is a file
// when every guard slot is taken or the file system cannot map files.
// bytes() works the same; a copy, taken whole at once, never Changed().
inline constexpr std::size_t kSmallestMappedFile = 256 * 1024;

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // The file's bytes, valid as long as this object.
  ByteView bytes() const;
  // Whether the file was cut short under the mapping, or its size or
  // modification time differ from when it was opened.
  bool Changed() const;
  // Whether the bytes are a mapping (false: a copy, or an empty file).
  bool Mapped() const { return begin_ != nullptr; }

 private:
  friend struct MappedFileOpener;

  void Release();

  UniqueFd file_;
  struct stat opened_ {};
  const std::uint8_t* begin_ = nullptr;
  std::size_t length_ = 0;
  int guard_ = -1;
  ByteSet copy_;
};

struct FileMapping {
  MappedFile file;
  ReadProblem problem = ReadProblem::None;
  int error = 0;  // errno behind Missing, NoPermission, TooLarge and ReadError
};

// Opens a regular file as ReadWholeFile does (the same checks, the same
// problems, never waiting) and maps it whole (a small one: copies it).
FileMapping MapWholeFile(const Text& fileName);

}  // namespace velmora
