#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "text/text.h"

namespace velmora {

// A picture with its metadata taken out, told as the pieces it is made of:
// runs of the original bytes, kept as they are, and the few bytes made anew
// (a minimal Exif block, a JFIF header without its thumbnail). Whoever holds
// the original can write or hash the result piece by piece, so a large
// picture is never copied whole to be stripped.
class StrippedPicture {
 public:
  struct Piece {
    std::size_t offset = 0;  // into the original, for a kept run
    std::size_t size = 0;
    std::string made;  // the bytes themselves, for a made piece; empty for a run

    bool isRun() const { return made.empty(); }
  };

  // Appends a run of the original, joined to the previous run when they meet
  // (unless a place was marked between them).
  void keep(std::size_t offset, std::size_t size);
  // Marks the place after the pieces so far, where insert() can later put
  // bytes that are only known further on; the next run starts a new piece.
  std::size_t markPlace();
  // Appends bytes made anew (never empty).
  void add(std::string bytes);
  // Puts bytes made anew before the piece at `index` (0 = first).
  void insert(std::size_t index, std::string bytes);
  std::size_t pieceCount() const { return pieces_.size(); }

  const std::vector<Piece>& pieces() const { return pieces_; }
  std::uint64_t size() const;
  // Whether the result is the original itself, byte for byte.
  bool unchanged(std::size_t originalSize) const;

  // Calls `sink(const std::uint8_t* data, std::size_t size)` for each piece
  // in order.
  template <typename Sink>
  void write(std::span<const std::uint8_t> original, Sink&& sink) const {
    for (const Piece& piece : pieces_) {
      if (piece.isRun()) {
        sink(original.data() + piece.offset, piece.size);
      } else {
        sink(reinterpret_cast<const std::uint8_t*>(piece.made.data()), piece.made.size());
      }
    }
  }

  // The result as one byte set.
  ByteSet assemble(std::span<const std::uint8_t> original) const;

 private:
  std::vector<Piece> pieces_;
  bool joinNext_ = true;
};

}  // namespace velmora
