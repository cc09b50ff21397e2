#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "host/sha256.h"
#include "picture/picture_format.h"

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

 private:
  std::filesystem::path folder_;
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
  // Makes the picture visible under its identifier and returns it. Throws
  // StoreError when the disk refuses.
  std::string commit();

 private:
  const PictureStore& store_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  Sha256 hash_;
  std::uint64_t size_ = 0;
  // Enough of the start to recognise every accepted format.
  std::uint8_t head_[16] = {};
  std::size_t headSize_ = 0;
};

// Removes temporary files that a crashed host left behind. Files younger than
// an hour are kept: another host may still be writing them.
void RemoveStaleTemporaries(const PictureStore& store);

}  // namespace velmora::host
