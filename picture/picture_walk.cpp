#include "picture/picture_walk.h"

#include <algorithm>
#include <cstring>

#include "picture/walk_formats.h"

namespace velmora {

namespace {

std::string NameOf(PictureFormat format) {
  switch (format) {
    case PictureFormat::Jpeg:
      return "JPEG";
    case PictureFormat::Bmp:
      return "BMP";
    case PictureFormat::Png:
      return "PNG";
    case PictureFormat::Icon:
      return "ICO";
    case PictureFormat::Cursor:
      return "CUR";
    case PictureFormat::Gif:
      return "GIF";
    case PictureFormat::Pcx8:
    case PictureFormat::Pcx1:
      return "PCX";
    case PictureFormat::Webp:
      return "WebP";
    case PictureFormat::Unknown:
      break;
  }
  return "picture";
}

walk::WalkTask WalkOf(PictureFormat format, walk::WalkInput& input) {
  switch (format) {
    case PictureFormat::Jpeg:
      return walk::WalkJpeg(input);
    case PictureFormat::Bmp:
      return walk::WalkBmp(input);
    case PictureFormat::Png:
      return walk::WalkPng(input);
    case PictureFormat::Icon:
    case PictureFormat::Cursor:
      return walk::WalkIcon(input);
    case PictureFormat::Gif:
      return walk::WalkGif(input);
    case PictureFormat::Pcx8:
    case PictureFormat::Pcx1:
      return walk::WalkPcx(input);
    case PictureFormat::Webp:
      return walk::WalkWebp(input);
    case PictureFormat::Unknown:
      break;
  }
  return walk::WalkPng(input);  // never reached: begin() stops Unknown first
}

}  // namespace

bool PictureWalk::feed(std::span<const std::uint8_t> piece) {
  if (fault_) return false;
  if (!walk_) {
    // The format shows in the first 12 bytes; the walk starts once they are in.
    const std::size_t toHead = std::min(piece.size(), sizeof head_ - headSize_);
    std::memcpy(head_ + headSize_, piece.data(), toHead);
    headSize_ += toHead;
    piece = piece.subspan(toHead);
    if (headSize_ < sizeof head_) return true;
    begin();
    if (fault_) return false;
    run(std::span<const std::uint8_t>(head_, headSize_));
  }
  if (!piece.empty()) run(piece);
  return !fault_;
}

void PictureWalk::begin() {
  format_ = SniffPictureFormat(std::span<const std::uint8_t>(head_, headSize_));
  if (format_ == PictureFormat::Unknown) {
    fault_ = "not a picture of a format the host takes";
    return;
  }
  walk_.emplace(WalkOf(format_, input_));
}

void PictureWalk::run(std::span<const std::uint8_t> piece) {
  input_.setPiece(piece);
  if (!started_) {
    started_ = true;
    walk_->start();
  }
  input_.resume();
  settle();
}

void PictureWalk::settle() {
  if (!walk_->done()) return;
  if (walk_->fault()) {
    fault_ = walk_->fault();
  } else if (input_.left() > 0) {
    fault_ = "bytes follow the end of the " + NameOf(format_) + " picture";
  }
}

std::optional<std::string> PictureWalk::finish() {
  if (fault_) return fault_;
  if (!walk_) {
    // Fewer than 12 bytes: no accepted picture is that small.
    format_ = SniffPictureFormat(std::span<const std::uint8_t>(head_, headSize_));
    if (format_ == PictureFormat::Unknown) return "not a picture of a format the host takes";
    return "the " + NameOf(format_) + " picture is cut short";
  }
  if (!walk_->done()) {
    // A walk may wait where the picture can end as well as go on (after
    // each image of a JPEG that holds several): it learns that it ends.
    input_.setPiece({});
    input_.end();
    settle();
    if (fault_) return fault_;
  }
  if (!walk_->done()) return "the " + NameOf(format_) + " picture is cut short";
  return std::nullopt;
}

std::optional<std::string> WalkPicture(std::span<const std::uint8_t> bytes) {
  PictureWalk walk;
  walk.feed(bytes);
  return walk.finish();
}

}  // namespace velmora
