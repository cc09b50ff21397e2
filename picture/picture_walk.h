#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "picture/picture_format.h"
#include "picture/walk_input.h"
#include "picture/walk_task.h"

namespace velmora {

// Walks a picture's container from its first byte to its end marker as
// the bytes arrive, in pieces of any size, without decoding the pixels:
// PNG chunks and their CRCs to IEND, JPEG segments and entropy-coded data
// to EOI (and after a JPEG with a multi-picture index only the further
// whole JPEG images it stores), GIF blocks to the trailer, BMP, ICO/CUR, PCX and WebP by the
// sizes their headers give. A picture is whole when the walk reached its
// end exactly at the body's end and every size it declares fits the pixel
// budget; anything after the end (a ZIP, a script, a page) makes it no
// picture. Memory stays a few bytes whatever the size of the picture.
class PictureWalk final {
 public:
  PictureWalk() = default;
  PictureWalk(const PictureWalk&) = delete;
  PictureWalk& operator=(const PictureWalk&) = delete;

  // False once the bytes so far can no longer be a whole picture; later
  // pieces are then ignored.
  bool feed(std::span<const std::uint8_t> piece);
  // The body is over: nothing when it is one whole picture, else what is
  // wrong with it, in words for people ("the CRC of the PNG's IDAT chunk
  // does not match").
  std::optional<std::string> finish();

  // The format recognised from the first bytes (Unknown until 12 are in).
  PictureFormat format() const { return format_; }

 private:
  void begin();
  void run(std::span<const std::uint8_t> piece);
  // Takes the walk's verdict once it has ended.
  void settle();

  std::uint8_t head_[12] = {};
  std::size_t headSize_ = 0;
  PictureFormat format_ = PictureFormat::Unknown;
  walk::WalkInput input_;
  std::optional<walk::WalkTask> walk_;
  bool started_ = false;
  std::optional<std::string> fault_;
};

// The whole check on bytes that are all there.
std::optional<std::string> WalkPicture(std::span<const std::uint8_t> bytes);

}  // namespace velmora
