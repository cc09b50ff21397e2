#include "text/mapped_file.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <utility>

#include "text/bus_error_guard.h"
#include "text/open_for_reading.h"
#include "text/read_file.h"

namespace velmora {

namespace {

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

FileMapping Problem(ReadProblem problem, int error = 0) {
  FileMapping mapping;
  mapping.problem = problem;
  mapping.error = error;
  return mapping;
}

}  // namespace

// Fills a MappedFile's insides; the only place that does.
struct MappedFileOpener {
  static FileMapping Open(const Text& fileName) {
    OpenedFile opened = OpenForReading(fileName);
    if (opened.problem != ReadProblem::None) return Problem(opened.problem, opened.error);
    FileMapping mapping;
    MappedFile& mapped = mapping.file;
    mapped.opened_ = opened.status;
    const off_t size = opened.status.st_size;
    // An empty file has nothing to map (mmap refuses a length of 0).
    if (size <= 0) return mapping;
    if (static_cast<unsigned long long>(size) > std::numeric_limits<std::size_t>::max()) {
      return Problem(ReadProblem::TooLarge);
    }
    const auto length = static_cast<std::size_t>(size);
    if (length < kSmallestMappedFile) return Copied(opened);
    void* at = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, opened.file.get(), 0);
    if (at == MAP_FAILED) {
      if (errno == ENOMEM || errno == EOVERFLOW) return Problem(ReadProblem::TooLarge, errno);
      if (errno != ENODEV) return Problem(ReadProblem::ReadError, errno);
      return Copied(opened);  // a file system that cannot map files
    }
    const int guard = GuardMappedRange(at, length);
    if (guard < 0) {
      ::munmap(at, length);
      return Copied(opened);
    }
    // Read front to back, once: the kernel may read ahead further and
    // drop what was read sooner.
    ::madvise(at, length, MADV_SEQUENTIAL);
    mapped.begin_ = static_cast<const std::uint8_t*>(at);
    mapped.length_ = length;
    mapped.guard_ = guard;
    mapped.file_ = std::move(opened.file);
    return mapping;
  }

  static FileMapping Copied(const OpenedFile& opened) {
    FileRead read = ReadOpenedFile(opened);
    if (read.problem != ReadProblem::None) return Problem(read.problem, read.error);
    FileMapping mapping;
    mapping.file.copy_ = std::move(read.bytes);
    return mapping;
  }
};

MappedFile::~MappedFile() { Release(); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : file_(std::move(other.file_)),
      opened_(other.opened_),
      begin_(std::exchange(other.begin_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      guard_(std::exchange(other.guard_, -1)),
      copy_(std::move(other.copy_)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Release();
    file_ = std::move(other.file_);
    opened_ = other.opened_;
    begin_ = std::exchange(other.begin_, nullptr);
    length_ = std::exchange(other.length_, 0);
    guard_ = std::exchange(other.guard_, -1);
    copy_ = std::move(other.copy_);
  }
  return *this;
}

void MappedFile::Release() {
  // The guard goes first: once unmapped, the addresses may be given to
  // another mapping that is not ours to fill with zeros.
  UnguardMappedRange(std::exchange(guard_, -1));
  if (begin_ != nullptr) {
    ::munmap(const_cast<std::uint8_t*>(begin_), length_);
    begin_ = nullptr;
    length_ = 0;
  }
  copy_ = ByteSet();
  file_.reset();
}

ByteView MappedFile::bytes() const {
  if (begin_ != nullptr) return {begin_, length_};
  return {copy_.data(), copy_.size()};
}

bool MappedFile::Changed() const {
  if (GuardedRangeLost(guard_)) return true;
  // A copy was taken whole when it was made; later changes are not in it.
  if (begin_ == nullptr) return false;
  struct stat now {};
  if (::fstat(file_.get(), &now) != 0) return true;
  return now.st_size != opened_.st_size || !SameTime(now.st_mtim, opened_.st_mtim);
}

FileMapping MapWholeFile(const Text& fileName) { return MappedFileOpener::Open(fileName); }

}  // namespace velmora
