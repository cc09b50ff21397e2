#include "picture/stripped_picture.h"

#include <algorithm>
#include <utility>

namespace velmora {

void StrippedPicture::keep(std::size_t offset, std::size_t size) {
  if (size == 0) return;
  const bool join = std::exchange(joinNext_, true);
  if (join && !pieces_.empty() && pieces_.back().isRun() &&
      pieces_.back().offset + pieces_.back().size == offset) {
    pieces_.back().size += size;
    return;
  }
  pieces_.push_back({offset, size, {}});
}

std::size_t StrippedPicture::markPlace() {
  joinNext_ = false;
  return pieces_.size();
}

void StrippedPicture::add(std::string bytes) {
  if (bytes.empty()) return;
  const std::size_t size = bytes.size();
  pieces_.push_back({0, size, std::move(bytes)});
}

void StrippedPicture::insert(std::size_t index, std::string bytes) {
  if (bytes.empty()) return;
  const std::size_t size = bytes.size();
  pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(std::min(index, pieces_.size())),
                 Piece{0, size, std::move(bytes)});
}

std::uint64_t StrippedPicture::size() const {
  std::uint64_t total = 0;
  for (const Piece& piece : pieces_) total += piece.size;
  return total;
}

bool StrippedPicture::unchanged(std::size_t originalSize) const {
  // Runs that follow each other from the start to the end.
  std::size_t next = 0;
  for (const Piece& piece : pieces_) {
    if (!piece.isRun() || piece.offset != next) return false;
    next += piece.size;
  }
  return next == originalSize;
}

ByteSet StrippedPicture::assemble(std::span<const std::uint8_t> original) const {
  ByteSet bytes;
  bytes.reserve(static_cast<std::size_t>(size()));
  write(original, [&bytes](const std::uint8_t* data, std::size_t size) {
    bytes.insert(bytes.end(), data, data + size);
  });
  return bytes;
}

}  // namespace velmora
