#include "preview/gif_lzw.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velmora {

namespace {

constexpr int kMaxCodeBits = 12;
constexpr std::uint32_t kMaxCodes = 1u << kMaxCodeBits;

// Every string in the table was written out once, whole, when its code
// was first seen: a code is where that was and how long, and decoding it
// is a copy from the output itself instead of a walk down a prefix chain.
struct Written {
  std::size_t offset;
  std::size_t length;
};

}  // namespace

bool DecodeGifLzw(std::span<const std::uint8_t> codes, int minimumCodeSize,
                  std::span<std::uint8_t> indices) {
  if (minimumCodeSize < 0 || minimumCodeSize > 8) return false;
  const std::uint32_t clear = 1u << minimumCodeSize;
  const std::uint32_t end = clear + 1;
  std::array<Written, kMaxCodes> table;
  std::uint32_t next = clear + 2;
  int width = minimumCodeSize + 1;

  std::uint64_t bits = 0;
  int bitCount = 0;
  std::size_t in = 0;
  std::uint8_t* out = indices.data();
  const std::size_t total = indices.size();
  std::size_t at = 0;
  bool havePrevious = false;
  Written previous{};

  while (at < total) {
    while (bitCount < width) {
      if (in == codes.size()) return false;
      bits |= static_cast<std::uint64_t>(codes[in++]) << bitCount;
      bitCount += 8;
    }
    const auto code = static_cast<std::uint32_t>(bits & ((1u << width) - 1));
    bits >>= width;
    bitCount -= width;

    if (code == clear) {
      next = clear + 2;
      width = minimumCodeSize + 1;
      havePrevious = false;
      continue;
    }
    if (code == end) return false;  // before every pixel had its index

    Written current{at, 0};
    if (code < clear) {
      out[at] = static_cast<std::uint8_t>(code);
      current.length = 1;
    } else if (!havePrevious) {
      return false;  // a string code with nothing before it to build on
    } else if (code < next) {
      const Written& known = table[code];
      current.length = known.length;
      std::memcpy(out + at, out + known.offset, std::min(known.length, total - at));
    } else if (code == next) {
      // The string being defined by this very code: the previous one plus
      // its own first index.
      current.length = previous.length + 1;
      const std::size_t room = total - at;
      std::memcpy(out + at, out + previous.offset, std::min(previous.length, room));
      if (previous.length < room) out[at + previous.length] = out[previous.offset];
    } else {
      return false;
    }

    // The previous string and this one's first index are now side by side
    // in the output: that is the new table entry.
    if (havePrevious && next < kMaxCodes) {
      table[next++] = Written{previous.offset, previous.length + 1};
      if (next == (1u << width) && width < kMaxCodeBits) ++width;
    }
    previous = current;
    havePrevious = true;
    at += std::min(current.length, total - at);
  }
  return true;
}

}  // namespace velmora
