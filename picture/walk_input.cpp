#include "picture/walk_input.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace velmora::walk {

void WalkInput::setPiece(std::span<const std::uint8_t> piece) {
  piece_ = piece;
  at_ = 0;
}

void WalkInput::resume() {
  while (waiting_ && progress()) std::exchange(waiting_, {}).resume();
}

void WalkInput::end() {
  ended_ = true;
  resume();
}

WalkInput::BytesAwaiter WalkInput::bytes(std::size_t count) {
  want_ = Want::Bytes;
  count_ = count;
  gathered_.clear();
  taken_ = {};
  return {*this};
}

WalkInput::SkipAwaiter WalkInput::skip(std::uint64_t count, std::uint32_t* crc) {
  want_ = Want::Skip;
  count_ = count;
  crc_ = crc;
  return {*this};
}

WalkInput::SkipAwaiter WalkInput::subBlocks() {
  want_ = Want::SubBlocks;
  count_ = 0;
  return {*this};
}

WalkInput::MarkerAwaiter WalkInput::nextMarker() {
  want_ = Want::Marker;
  afterFF_ = false;
  return {*this};
}

WalkInput::ByteOrEndAwaiter WalkInput::byteOrEnd() {
  want_ = Want::ByteOrEnd;
  byteOrEnd_.reset();
  return {*this};
}

bool WalkInput::progress() {
  switch (want_) {
    case Want::Bytes:
      return progressBytes();
    case Want::Skip:
      return progressSkip();
    case Want::SubBlocks:
      return progressSubBlocks();
    case Want::Marker:
      return progressMarker();
    case Want::ByteOrEnd:
      return progressByteOrEnd();
    case Want::Nothing:
      break;
  }
  return false;
}

bool WalkInput::progressBytes() {
  const std::size_t count = static_cast<std::size_t>(count_);
  if (gathered_.empty() && left() >= count) {
    // The usual case: the bytes lie whole in the piece and are not copied.
    taken_ = piece_.subspan(at_, count);
    take(count);
    want_ = Want::Nothing;
    return true;
  }
  const std::size_t now = std::min(count - gathered_.size(), left());
  gathered_.insert(gathered_.end(), piece_.begin() + static_cast<std::ptrdiff_t>(at_),
                   piece_.begin() + static_cast<std::ptrdiff_t>(at_ + now));
  take(now);
  if (gathered_.size() < count) return false;
  taken_ = gathered_;
  want_ = Want::Nothing;
  return true;
}

bool WalkInput::progressSkip() {
  const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(count_, left()));
  if (crc_ != nullptr && now > 0) {
    *crc_ = static_cast<std::uint32_t>(crc32_z(*crc_, piece_.data() + at_, now));
  }
  take(now);
  count_ -= now;
  if (count_ > 0) return false;
  want_ = Want::Nothing;
  return true;
}

bool WalkInput::progressSubBlocks() {
  // count_ is what is left of the current block; at 0 its size byte is next.
  while (left() > 0) {
    if (count_ > 0) {
      const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(count_, left()));
      take(now);
      count_ -= now;
      continue;
    }
    const std::uint8_t size = piece_[at_];
    take(1);
    if (size == 0) {
      want_ = Want::Nothing;
      return true;
    }
    count_ = size;
  }
  return false;
}

bool WalkInput::progressMarker() {
  while (left() > 0) {
    if (afterFF_) {
      const std::uint8_t code = piece_[at_];
      take(1);
      // 0xFF 0x00 is a stuffed data byte, 0xFF 0xD0..0xD7 a restart marker,
      // and 0xFF may be repeated as fill: all part of the scan.
      if (code == 0xFF) continue;
      afterFF_ = false;
      if (code == 0x00 || (code >= 0xD0 && code <= 0xD7)) continue;
      marker_ = code;
      want_ = Want::Nothing;
      return true;
    }
    const void* found = std::memchr(piece_.data() + at_, 0xFF, left());
    if (found == nullptr) {
      take(left());
      return false;
    }
    take(static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - piece_.data()) - at_ +
         1);
    afterFF_ = true;
  }
  return false;
}

bool WalkInput::progressByteOrEnd() {
  if (left() > 0) {
    byteOrEnd_ = piece_[at_];
    take(1);
  } else if (!ended_) {
    return false;
  }
  want_ = Want::Nothing;
  return true;
}

}  // namespace velmora::walk
