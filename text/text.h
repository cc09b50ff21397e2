#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/byte_allocator.h"

namespace velmora {

// A counted run of bytes; zero bytes allowed. File contents, request and
// reply bodies. Bytes added by resize or by the sized constructor are not
// zeroed (see ByteAllocator).
using ByteSet = std::vector<std::uint8_t, ByteAllocator<std::uint8_t>>;

// Bytes lent for reading: a byte set's, or a mapped file's.
using ByteView = std::span<const std::uint8_t>;

// Lengths and 1-based positions in a Text; -1 means "not found".
using TextIndex = std::int64_t;

// A byte string in the process code page that never holds a zero byte.
// The empty text and the absent text are the same value. Building a Text
// from bytes keeps only what comes before the first zero byte, so the
// invariant cannot be broken from outside.
class Text {
 public:
  Text() = default;
  Text(const char* bytes);  // NOLINT: literals read naturally as texts
  Text(std::string_view bytes);  // NOLINT
  explicit Text(std::string&& bytes);

  const std::string& str() const { return bytes_; }
  std::string_view view() const { return bytes_; }
  const char* c_str() const { return bytes_.c_str(); }
  bool empty() const { return bytes_.empty(); }
  TextIndex size() const { return static_cast<TextIndex>(bytes_.size()); }
  // Byte at 1-based position p; the caller keeps p within 1..size().
  unsigned char at(TextIndex p) const { return static_cast<unsigned char>(bytes_[p - 1]); }

  Text& operator+=(const Text& more);
  friend Text operator+(Text left, const Text& right) { return left += right; }
  friend bool operator==(const Text&, const Text&) = default;
  friend std::strong_ordering operator<=>(const Text&, const Text&) = default;

 private:
  std::string bytes_;
};

// Writes the bytes as they are (test failure messages, logs).
std::ostream& operator<<(std::ostream& out, const Text& text);

using TextList = std::vector<Text>;

}  // namespace velmora
