#include "host/picture_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <system_error>

#include "host/picture_id.h"

namespace velmora::host {

namespace {

constexpr std::string_view kTemporaryPrefix = ".incoming-";

std::string Describe(int error) { return std::generic_category().message(error); }

UniqueFd MakeTemporary(const std::filesystem::path& folder, std::filesystem::path& path) {
  std::string pattern = (folder / (std::string(kTemporaryPrefix) + "XXXXXX")).string();
  UniqueFd fd(mkostemp(pattern.data(), O_CLOEXEC));
  if (fd) path = pattern;
  return fd;
}

}  // namespace

PictureStore::PictureStore(const std::filesystem::path& dataDir)
    : folder_(dataDir / "pictures"), sync_(std::make_unique<FolderSync>(folder_)) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error) {
    throw StoreError("cannot create the picture folder " + folder_.string() + ": " +
                     error.message());
  }
  std::filesystem::path probe;
  if (!MakeTemporary(folder_, probe)) {
    throw StoreError("cannot write in the picture folder " + folder_.string() + ": " +
                     Describe(errno));
  }
  unlink(probe.c_str());
}

IncomingPicture::IncomingPicture(const PictureStore& store) : store_(store) {
  fd_ = MakeTemporary(store.folder(), temporary_);
  if (!fd_) {
    throw StoreError("cannot create a file in " + store.folder().string() + ": " + Describe(errno));
  }
}

IncomingPicture::~IncomingPicture() {
  fd_.reset();
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

void IncomingPicture::append(const char* data, std::size_t size) {
  const std::size_t toHead = std::min(size, sizeof head_ - headSize_);
  std::memcpy(head_ + headSize_, data, toHead);
  headSize_ += toHead;
  hash_.update(data, size);
  size_ += size;
  while (size > 0) {
    const ssize_t written = write(fd_.get(), data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw StoreError("cannot write " + temporary_.string() + ": " + Describe(errno));
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

PictureFormat IncomingPicture::format() const {
  return SniffPictureFormat(std::span<const std::uint8_t>(head_, headSize_));
}

bool IncomingPicture::plausibleSoFar() const {
  // Every accepted format shows itself, signature and all, in the head.
  if (headSize_ < sizeof head_) return true;
  return PlausibleSignature(format(), std::span<const std::uint8_t>(head_, headSize_));
}

bool IncomingPicture::plausible() const {
  return PlausiblePicture(format(), std::span<const std::uint8_t>(head_, headSize_), size_);
}

std::string IncomingPicture::commit() {
  const std::string id = MakePictureId(hash_.finishHex(), format());
  if (fsync(fd_.get()) != 0) {
    throw StoreError("cannot flush " + temporary_.string() + ": " + Describe(errno));
  }
  // mkostemp made the file private; a stored picture is public anyway.
  fchmod(fd_.get(), 0644);
  fd_.reset();
  const std::filesystem::path target = store_.pathOf(id);
  if (rename(temporary_.c_str(), target.c_str()) != 0) {
    throw StoreError("cannot store " + target.string() + ": " + Describe(errno));
  }
  temporary_.clear();
  if (!store_.folderSync().sync()) {
    throw StoreError("cannot flush the folder " + store_.folder().string());
  }
  return id;
}

void RemoveTemporaries(const PictureStore& store) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(store.folder(), error)) {
    if (!entry.path().filename().string().starts_with(kTemporaryPrefix)) continue;
    std::error_code ignored;
    std::filesystem::remove(entry.path(), ignored);
  }
}

}  // namespace velmora::host
