/*
 * Measures and classifies single characters of a byte string in the given code page, for the text
 * operations that step through a text character by character. LengthAt picks the byte count from
 * the lead byte. The other two functions take that count back to tell full-width forms and spaces
 * from their ASCII counterparts.
 */
#include "text/characters.h"

namespace velmora::characters {

namespace {

unsigned char ByteAt(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The lead byte sets how many continuation bytes to take: C0–DF take 1, E0–EF take 2 and F0–F7
// take 3. Any other lead byte, such as a stray continuation byte or F8–FF, takes none and stands
// alone.
std::size_t Utf8LengthAt(std::string_view bytes, std::size_t at) {
  const unsigned char lead = ByteAt(bytes, at);
  std::size_t wanted = 0;
  if (lead >= 0xC0 && lead <= 0xDF) wanted = 1;
  else if (lead >= 0xE0 && lead <= 0xEF) wanted = 2;
  else if (lead >= 0xF0 && lead <= 0xF7) wanted = 3;
  // A broken sequence ends at the first byte that does not continue it, so
  // that byte starts a character of its own.
  std::size_t length = 1;
  while (length <= wanted && at + length < bytes.size() &&
         IsContinuation(ByteAt(bytes, at + length))) {
    ++length;
  }
  return length;
}

}  // namespace

std::size_t LengthAt(std::string_view bytes, std::size_t at, CodePage page) {
  if (ByteAt(bytes, at) < 0x80) return 1;
  // In Gbk, a lead byte in the last position has no partner, so it counts alone instead of
  // reaching past the end.
  if (page == CodePage::Gbk) return at + 1 < bytes.size() ? 2 : 1;
  return Utf8LengthAt(bytes, at);
}

bool IsSpaceAt(std::string_view bytes, std::size_t at, std::size_t length, CodePage page) {
  if (length == 1) return bytes[at] == ' ';
  return AsciiOfFullWidth(bytes, at, length, page) == ' ';
}

char AsciiOfFullWidth(std::string_view bytes, std::size_t at, std::size_t length, CodePage page) {
  if (page == CodePage::Gbk) {
    if (length != 2) return 0;
    const unsigned char first = ByteAt(bytes, at), second = ByteAt(bytes, at + 1);
    if (first == 0xA1 && second == 0xA1) return ' ';
    if (first == 0xA3 && second >= 0xA1 && second <= 0xFE) return static_cast<char>(second - 0x80);
    return 0;
  }
  if (length != 3) return 0;
  // Assumes a three-byte UTF-8 sequence and rebuilds its code point. For example, EF BC 90 gives
  // U+FF10, which maps to 0x30, the digit 0.
  const unsigned code = ((ByteAt(bytes, at) & 0x0Fu) << 12) | ((ByteAt(bytes, at + 1) & 0x3Fu) << 6) |
                        (ByteAt(bytes, at + 2) & 0x3Fu);
  if (code == 0x3000) return ' ';
  if (code >= 0xFF01 && code <= 0xFF5E) return static_cast<char>(code - 0xFF01 + 0x21);
  return 0;
}

}  // namespace velmora::characters
