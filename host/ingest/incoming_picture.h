#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "host/ingest/picture_check.h"
#include "host/ingest/sha256.h"
#include "host/store/picture_store.h"
#include "picture/picture_format.h"
#include "picture/picture_walk.h"
#include "picture/stripped_picture.h"
#include "text/unique_fd.h"

namespace velmora::host {

// One upload on its way into a store: written to a temporary file of the
// store's spool folder as it arrives (or held in memory while it is small,
// where the store allows that), hashed and checked on the way, and kept
// only once it is whole. A picture that never completes leaves nothing
// behind. With `stripMetadata`, a JPEG, PNG or GIF loses its metadata once
// it is whole, and is named and kept as it is then.
class IncomingPicture final {
 public:
  // Throws StoreError when no temporary file can be made; append() does
  // when the picture outgrows memory and no file can be made then.
  explicit IncomingPicture(PictureStore& store, bool stripMetadata = false);
  ~IncomingPicture();
  IncomingPicture(const IncomingPicture&) = delete;
  IncomingPicture& operator=(const IncomingPicture&) = delete;

  void append(const char* data, std::size_t size);
  std::uint64_t size() const { return size_; }
  // The format recognised from the bytes so far.
  PictureFormat format() const;
  // Whether the bytes so far can still become a picture of that format.
  bool plausibleSoFar() const;
  // Whether the whole body is a plausible picture: its format's signature,
  // and its container walked to the end, which is the body's end.
  bool plausible();
  // Why the body is no whole picture, in words for people; nothing while
  // it may still become one (or is one) or when its format is unknown.
  const std::optional<std::string>& fault() const { return fault_; }
  // Once the whole body is in and plausible: takes the metadata out (when
  // asked to), which changes size() and the bytes, and names the result.
  // Throws StoreError when the stripped picture cannot be written.
  void complete();
  // The whole picture as the store takes it (complete() first, if not yet).
  ReceivedPicture received();
  // The store took the temporary file as the stored picture: its name is
  // no longer this upload's to remove.
  void forgetFile() { temporary_.clear(); }

 private:
  void openFile();
  // Moves what memory holds into a file and gives its slot back.
  void spill();
  void writeToFile(const char* data, std::size_t size);
  // Writes `stripped` (pieces of `whole`, the bytes so far) in place of
  // them; its SHA-256 in hex.
  std::string replaceWith(const StrippedPicture& stripped, std::span<const std::uint8_t> whole);

  PictureStore& store_;
  const SpoolPlan plan_;
  SpoolMemory* memory_ = nullptr;  // set while the bytes are held in memory
  std::string held_;
  std::filesystem::path temporary_;
  UniqueFd fd_;
  const bool stripMetadata_;
  // Whether bytes are hashed as they come: not when they are bound to be
  // stripped, which names the picture by what is left.
  bool hashing_ = true;
  Sha256 hash_;
  std::string sha256Hex_;
  bool completed_ = false;
  std::uint64_t size_ = 0;
  // Enough of the start to recognise every accepted format.
  std::uint8_t head_[kPictureHeadBytes] = {};
  std::size_t headSize_ = 0;
  // Walks the container as the bytes come, so that a body that cannot be a
  // picture is refused before the rest of it is read, and the bytes need
  // not be read again from memory or the file at the end.
  PictureWalk walk_;
  std::optional<std::string> fault_;
};

}  // namespace velmora::host
