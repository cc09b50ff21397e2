#include "host/ingest/incoming_picture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <system_error>
#include <utility>

#include "host/ingest/whole_bytes.h"
#include "host/store/picture_id.h"
#include "host/store/spool_files.h"
#include "picture/strip_metadata.h"

namespace velmora::host {

namespace {

std::string Describe(int error) { return std::generic_category().message(error); }

}  // namespace

IncomingPicture::IncomingPicture(PictureStore& store, bool stripMetadata)
    : store_(store), plan_(store.spoolPlan()), stripMetadata_(stripMetadata) {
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
  if (size_ == 0 && stripMetadata_) {
    const std::span<const std::uint8_t> first(reinterpret_cast<const std::uint8_t*>(data), size);
    hashing_ = !StripsMetadataOf(SniffPictureFormat(first));
  }
  const std::size_t toHead = std::min(size, sizeof head_ - headSize_);
  std::memcpy(head_ + headSize_, data, toHead);
  headSize_ += toHead;
  if (hashing_) hash_.update(data, size);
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

void IncomingPicture::complete() {
  if (completed_) return;
  completed_ = true;
  if (stripMetadata_ && StripsMetadataOf(format())) {
    const WholeBytes whole(memory_ != nullptr ? -1 : fd_.get(), held_, size_);
    if (whole.bytes().size() != size_) {
      StoreError error("cannot read back " + plan_.folder.string() + ": " + Describe(errno));
      store_.writeFailed(error.what());
      throw error;
    }
    const StripOutcome outcome = StripMetadata(whole.bytes());
    if (outcome.ok() && !outcome.picture->unchanged(whole.bytes().size())) {
      sha256Hex_ = replaceWith(*outcome.picture, whole.bytes());
      return;
    }
    // A picture whose structure cannot be followed is kept as it came;
    // its blocks are not known to be metadata, so none can go.
    if (!outcome.ok()) {
      std::fprintf(stderr, "velmora-host: metadata left in an upload: %s\n",
                   outcome.reason.c_str());
    }
    if (!hashing_) hash_.update(whole.bytes().data(), whole.bytes().size());
  }
  sha256Hex_ = hash_.finishHex();
}

std::string IncomingPicture::replaceWith(const StrippedPicture& stripped,
                                         std::span<const std::uint8_t> whole) {
  // A hash of its own: the first bytes may have been hashed as they came,
  // before their format showed.
  Sha256 hash;
  if (memory_ != nullptr) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(stripped.size()));
    stripped.write(whole, [&](const std::uint8_t* data, std::size_t size) {
      bytes.append(reinterpret_cast<const char*>(data), size);
      hash.update(data, size);
    });
    held_ = std::move(bytes);
  } else {
    // The stripped picture goes to a new spool file; the old one goes
    // however this ends.
    const UniqueFd oldFile = std::move(fd_);
    const struct OldName {
      std::filesystem::path path;
      ~OldName() {
        if (!path.empty()) unlink(path.c_str());
      }
    } oldName{std::exchange(temporary_, {})};
    openFile();
    stripped.write(whole, [&](const std::uint8_t* data, std::size_t size) {
      writeToFile(reinterpret_cast<const char*>(data), size);
      hash.update(data, size);
    });
  }
  size_ = stripped.size();
  return hash.finishHex();
}

ReceivedPicture IncomingPicture::received() {
  complete();
  ReceivedPicture picture;
  picture.sha256Hex = sha256Hex_;
  picture.format = format();
  picture.id = MakePictureId(picture.sha256Hex, picture.format);
  picture.size = size_;
  picture.fd = fd_.get();
  picture.path = temporary_;
  if (memory_ != nullptr) picture.bytes = held_;
  return picture;
}

}  // namespace velmora::host
