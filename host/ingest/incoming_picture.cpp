#include "host/ingest/incoming_picture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <system_error>
#include <utility>

#include "host/store/picture_id.h"
#include "host/store/spool_files.h"

namespace velmora::host {

namespace {

std::string Describe(int error) { return std::generic_category().message(error); }

}  // namespace

IncomingPicture::IncomingPicture(PictureStore& store) : store_(store), plan_(store.spoolPlan()) {
  if (plan_.memory != nullptr && plan_.memory->take()) {
    memory_ = plan_.memory;
    return;
  }
  openFile();
}

void IncomingPicture::openFile() {
  const bool unnamed = !plan_.named;
  if (unnamed) {
    fd_.reset(open(plan_.folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd_) return;
  }
  fd_ = MakeIncomingFile(plan_.folder, temporary_);
  if (fd_ && unnamed) {
    // File systems without unnamed files: a named one, its name gone at once.
    unlink(temporary_.c_str());
    temporary_.clear();
  }
  if (!fd_) {
    StoreError error("cannot create a file in " + plan_.folder.string() + ": " + Describe(errno));
    store_.writeFailed(error.what());
    throw error;
  }
}

IncomingPicture::~IncomingPicture() {
  if (memory_ != nullptr) memory_->giveBack();
  fd_.reset();
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

void IncomingPicture::spill() {
  openFile();
  memory_->giveBack();
  memory_ = nullptr;
  const std::string held = std::exchange(held_, {});
  writeToFile(held.data(), held.size());
}

void IncomingPicture::append(const char* data, std::size_t size) {
  const std::size_t toHead = std::min(size, sizeof head_ - headSize_);
  std::memcpy(head_ + headSize_, data, toHead);
  headSize_ += toHead;
  hash_.update(data, size);
  size_ += size;
  if (!fault_ && !walk_.feed({reinterpret_cast<const std::uint8_t*>(data), size})) {
    fault_ = walk_.finish();
  }
  if (memory_ != nullptr) {
    if (size_ <= memory_->bytesEach()) {
      // Grown as strings grow, but never past the slot's size.
      if (size_ > held_.capacity()) {
        held_.reserve(
            std::min(memory_->bytesEach(), std::max<std::size_t>(size_, 2 * held_.capacity())));
      }
      held_.append(data, size);
      return;
    }
    spill();
  }
  writeToFile(data, size);
}

void IncomingPicture::writeToFile(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd_.get(), data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      StoreError error("cannot write " + temporary_.string() + ": " + Describe(errno));
      store_.writeFailed(error.what());
      throw error;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

PictureFormat IncomingPicture::format() const {
  return SniffPictureFormat(std::span<const std::uint8_t>(head_, headSize_));
}

bool IncomingPicture::plausibleSoFar() const {
  if (fault_) return false;
  // Every accepted format shows itself, signature and all, in the head.
  if (headSize_ < sizeof head_) return true;
  return PlausibleSignature(format(), std::span<const std::uint8_t>(head_, headSize_));
}

bool IncomingPicture::plausible() {
  // The walk first, so that a short body of a known format is told why.
  if (!fault_) fault_ = walk_.finish();
  if (fault_) return false;
  return PlausiblePicture(format(), std::span<const std::uint8_t>(head_, headSize_), size_);
}

ReceivedPicture IncomingPicture::received() {
  ReceivedPicture picture;
  picture.sha256Hex = hash_.finishHex();
  picture.format = format();
  picture.id = MakePictureId(picture.sha256Hex, picture.format);
  picture.size = size_;
  picture.fd = fd_.get();
  picture.path = temporary_;
  if (memory_ != nullptr) picture.bytes = held_;
  return picture;
}

}  // namespace velmora::host
