#include "host/store/folder_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
#include <system_error>

#include "host/server/byte_range.h"
#include "host/server/picture_reply.h"
#include "host/store/spool_files.h"

namespace velmora::host {

namespace {

std::string Describe(int error) { return std::generic_category().message(error); }

// What health writes after a failed write, to see whether writes work again.
constexpr std::size_t kProbeBytes = 64 * 1024;

// Whether a file in `folder` takes kProbeBytes; errno tells why not. The
// file has no name (or loses it at once), so nothing is left behind.
bool FolderTakesBytes(const std::filesystem::path& folder) {
  UniqueFd file(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (!file) {
    std::filesystem::path probe;
    file = MakeIncomingFile(folder, probe);
    if (!file) return false;
    unlink(probe.c_str());
  }
  static const char kZeros[4096] = {};
  for (std::size_t done = 0; done < kProbeBytes;) {
    const ssize_t written = write(file.get(), kZeros, sizeof kZeros);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

FolderStore::FolderStore(const std::filesystem::path& dataDir, unsigned flushThreads,
                         std::uint64_t spaceNeeded)
    : folder_(dataDir / "pictures"),
      sizes_(dataDir / "sizes"),
      spaceNeeded_(spaceNeeded),
      sync_(std::make_unique<FolderSync>(folder_)),
      flushing_(flushThreads) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error) {
    throw StoreError("cannot create the picture folder " + folder_.string() + ": " +
                     error.message());
  }
  if (!FolderTakesFiles(folder_)) {
    throw StoreError("cannot write in the picture folder " + folder_.string() + ": " +
                     Describe(errno));
  }
}

void FolderStore::keep(TransferLoop& /*loop*/, const ReceivedPicture& picture,
                       std::function<void(KeepOutcome)> done) {
  if (pace_.quick()) return done(keepNow(picture));
  flushing_.post([this, picture, done = std::move(done)] { done(keepNow(picture)); });
}

KeepOutcome FolderStore::keepNow(const ReceivedPicture& picture) {
  const auto start = std::chrono::steady_clock::now();
  if (fsync(picture.fd) != 0) {
    StoreError error("cannot flush " + picture.path.string() + ": " + Describe(errno));
    writeFailed(error.what());
    return {error};
  }
  // mkostemp made the file private; a stored picture is public anyway.
  fchmod(picture.fd, 0644);
  const std::filesystem::path target = folder_ / picture.id;
  if (rename(picture.path.c_str(), target.c_str()) != 0) {
    StoreError error("cannot store " + target.string() + ": " + Describe(errno));
    writeFailed(error.what());
    return {error};
  }
  // The file is the picture now, whatever the folder's flush says.
  if (!sync_->sync()) {
    StoreError error("cannot flush the folder " + folder_.string());
    writeFailed(error.what());
    return {error, true};
  }
  pace_.record(std::chrono::steady_clock::now() - start);
  writeSucceeded();
  return {std::nullopt, true};
}

void FolderStore::writeFailed(const std::string& problem) {
  std::lock_guard lock(writeMutex_);
  writeFailure_ = problem;
}

void FolderStore::writeSucceeded() {
  std::lock_guard lock(writeMutex_);
  writeFailure_.reset();
}

RequestHandler::Start FolderStore::serve(const RequestHead& head, const std::string& id,
                                         PictureFormat format) {
  // Only exact identifiers come here, so nothing else can name a file
  // outside the picture folder (or a temporary one inside it).
  auto file = std::make_shared<const UniqueFd>(
      open((folder_ / id).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat info {};
  if (!*file || fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return NotFoundReply();
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // The type said is the one the stored bytes show, whatever the name
  // says: a file put there by hand under another extension is no exception.
  std::uint8_t first[16] = {};
  const ssize_t got = pread(file->get(), first, sizeof first, 0);
  const PictureFormat stored =
      SniffPictureFormat(std::span<const std::uint8_t>(first, got > 0 ? got : 0));
  if (stored == PictureFormat::Unknown || ExtensionOf(stored) != ExtensionOf(format)) {
    std::fprintf(stderr, "velmora-host: %s is not the picture its name says; not served\n",
                 id.c_str());
    return NotFoundReply();
  }
  format = stored;
  RangeAnswer range;
  if (const auto asked = head.field("Range")) range = AnswerRange(*asked, size);
  Reply reply = PictureReply(format, range, size);
  if (reply.status != 416) reply.file = std::move(file);
  reply.headOnly = head.method == "HEAD";
  return reply;
}

namespace {

// A whole file of at most `limit` bytes; nothing when missing or larger.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::uint64_t limit) {
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat info {};
  if (!file || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > limit) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = pread(file.get(), bytes.data() + done, bytes.size() - done,
                              static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

}  // namespace

PictureRead FolderStore::readPicture(const std::string& id, std::uint64_t limit) {
  std::optional<std::string> bytes = ReadSmallFile(folder_ / id, limit);
  const bool missing = !bytes;
  return {std::move(bytes), missing};
}

std::optional<std::string> FolderStore::readCopy(const std::string& name) {
  // Copies are made by the host, a few megabytes at most.
  return ReadSmallFile(sizes_ / name, 64ull * 1024 * 1024);
}

void FolderStore::keepCopy(const std::string& name, std::string_view bytes,
                           std::string_view /*type*/) {
  std::error_code error;
  std::filesystem::create_directories(sizes_, error);
  std::filesystem::path temporary;
  const UniqueFd file = MakeIncomingFile(sizes_, temporary);
  if (!file) return;  // made again next time
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(file.get(), bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  fchmod(file.get(), 0644);
  // Copies can always be made again: no flush, and a failed one is dropped.
  if (done != bytes.size() || rename(temporary.c_str(), (sizes_ / name).c_str()) != 0) {
    unlink(temporary.c_str());
  }
}

StoreHealthReport FolderStore::health() {
  if (!FolderTakesFiles(folder_)) {
    return {false,
            "cannot write in the picture folder " + folder_.string() + ": " + Describe(errno)};
  }
  // An empty file can be made on a full disk: the space is what tells.
  struct statvfs space {};
  if (statvfs(folder_.c_str(), &space) != 0) {
    return {false, "cannot tell the free space of the picture folder " + folder_.string() + ": " +
                       Describe(errno)};
  }
  const std::uint64_t free = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
  if (free < spaceNeeded_) {
    return {false, "only " + std::to_string(free) + " bytes are free for the picture folder " +
                       folder_.string() + ", less than the largest picture (" +
                       std::to_string(spaceNeeded_) + " bytes)"};
  }
  std::optional<std::string> failure;
  {
    std::lock_guard lock(writeMutex_);
    failure = writeFailure_;
  }
  if (failure) {
    if (!FolderTakesBytes(folder_)) return {false, "the last write failed: " + *failure};
    std::lock_guard lock(writeMutex_);
    if (writeFailure_ == failure) writeFailure_.reset();
  }
  return {};
}

}  // namespace velmora::host
