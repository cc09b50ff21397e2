#include "host/store/folder_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>

#include "host/server/byte_range.h"
#include "host/server/picture_reply.h"
#include "host/store/spool_files.h"

namespace velmora::host {

namespace {

std::string Describe(int error) { return std::generic_category().message(error); }

}  // namespace

FolderStore::FolderStore(const std::filesystem::path& dataDir, unsigned flushThreads)
    : folder_(dataDir / "pictures"),
      sync_(std::make_unique<FolderSync>(folder_)),
      flushing_(flushThreads) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error) {
    throw StoreError("cannot create the picture folder " + folder_.string() + ": " +
                     error.message());
  }
  if (const StoreHealthReport report = health(); !report.ok) throw StoreError(report.problem);
}

void FolderStore::keep(TransferLoop& /*loop*/, const ReceivedPicture& picture,
                       std::function<void(KeepOutcome)> done) {
  if (pace_.quick()) return done(keepNow(picture));
  flushing_.post([this, picture, done = std::move(done)] { done(keepNow(picture)); });
}

KeepOutcome FolderStore::keepNow(const ReceivedPicture& picture) {
  const auto start = std::chrono::steady_clock::now();
  if (fsync(picture.fd) != 0) {
    return {StoreError("cannot flush " + picture.path.string() + ": " + Describe(errno))};
  }
  // mkostemp made the file private; a stored picture is public anyway.
  fchmod(picture.fd, 0644);
  const std::filesystem::path target = folder_ / picture.id;
  if (rename(picture.path.c_str(), target.c_str()) != 0) {
    return {StoreError("cannot store " + target.string() + ": " + Describe(errno))};
  }
  // The file is the picture now, whatever the folder's flush says.
  if (!sync_->sync()) return {StoreError("cannot flush the folder " + folder_.string()), true};
  pace_.record(std::chrono::steady_clock::now() - start);
  return {std::nullopt, true};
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
  RangeAnswer range;
  if (const auto asked = head.field("Range")) range = AnswerRange(*asked, size);
  Reply reply = PictureReply(format, range, size);
  if (reply.status != 416) reply.file = std::move(file);
  reply.headOnly = head.method == "HEAD";
  return reply;
}

StoreHealthReport FolderStore::health() {
  if (FolderTakesFiles(folder_)) return {};
  return {false, "cannot write in the picture folder " + folder_.string() + ": " + Describe(errno)};
}

}  // namespace velmora::host
