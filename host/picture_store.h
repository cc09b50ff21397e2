#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/folder_sync.h"
#include "host/picture_check.h"
#include "host/sha256.h"
#include "picture/picture_format.h"
#include "text/unique_fd.h"

namespace velmora::host {

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The picture folder inside the data folder. Pictures appear in it only
// whole: each is written to its own temporary file next to its final place,
// flushed to disk and renamed, so a crash or a failed upload never leaves a
// partial picture under a real identifier, and concurrent uploads of the
// same picture simply rename identical bytes over each other.
class PictureStore final {
 public:
  // Creates the folders if needed and checks that they can be written;
  // throws StoreError otherwise.
  explicit PictureStore(const std::filesystem::path& dataDir);

  const std::filesystem::path& folder() const { return folder_; }
  // Where the picture with this (already validated) identifier lives.
  std::filesystem::path pathOf(const std::string& id) const { return folder_ / id; }
  // Shared by every upload; safe from any thread.
  FolderSync& folderSync() const { return *sync_; }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<FolderSync> sync_;
};

// One upload on its way into the store.
class IncomingPicture final {
 public:
  explicit IncomingPicture(const PictureStore& store);
  ~IncomingPicture();
  IncomingPicture(const IncomingPicture&) = delete;
  IncomingPicture& operator=(const IncomingPicture&) = delete;

  void append(const char* data, std::size_t size);
  std::uint64_t size() const { return size_; }
  // The format recognised from the bytes so far.
  PictureFormat format() const;
  // Whether the bytes so far can still become a picture of that format.
  bool plausibleSoFar() const;
  // Whether the whole body is a plausible picture.
  bool plausible() const;
  // Makes the picture visible under its identifier and returns it: the
  // file is flushed before the rename, and the rename before the return, so
  // an answered upload survives a power cut. Blocks on the disk; throws
  // StoreError when the disk refuses.
  std::string commit();

 private:
  const PictureStore& store_;
  std::filesystem::path temporary_;
  UniqueFd fd_;
  Sha256 hash_;
  std::uint64_t size_ = 0;
  // Enough of the start to recognise every accepted format.
  std::uint8_t head_[kPictureHeadBytes] = {};
  std::size_t headSize_ = 0;
};

// Removes the temporary files that a killed host left behind. Only for a
// host that holds the data folder's lock: no other host writes there then.
void RemoveTemporaries(const PictureStore& store);

}  // namespace velmora::host
