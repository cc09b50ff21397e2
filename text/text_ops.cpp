/*
 * Gives the Text operations with 1-based positions and byte lengths, clamping counts and returning
 * -1 or the empty text instead of failing. Each search, replace, split, trim and case change walks
 * the text from byte 0 with ForEachCharacter, so the active code page, read once per call, decides
 * where characters start. MatchesAt only tries a match at such a start.
 */
#include "text/text_ops.h"

#include <algorithm>
#include <limits>

#include "text/characters.h"
#include "text/code_page.h"

namespace velmora {

namespace {

using characters::LengthAt;

bool IsAsciiLetter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
unsigned char FoldAscii(unsigned char b) { return (b >= 'A' && b <= 'Z') ? b + 32 : b; }

// Whether `wanted` occurs in `hay` at byte `at`, which is a character start.
// Ignoring case folds only bytes that are single-byte characters in `hay`:
// the bytes of a multi-byte character must match exactly.
bool MatchesAt(std::string_view hay, std::size_t at, std::string_view wanted, bool ignoreCase,
               CodePage page) {
  if (hay.size() - at < wanted.size()) return false;
  std::size_t characterEnd = at;
  bool singleByteCharacter = true;
  for (std::size_t j = 0; j < wanted.size(); ++j) {
    const std::size_t i = at + j;
    // When j reaches the end of the current hay character, the next one's length is taken. Whether
    // case folding is allowed is therefore known per character of hay, not per character of
    // wanted.
    if (i == characterEnd) {
      const std::size_t length = LengthAt(hay, i, page);
      characterEnd = i + length;
      singleByteCharacter = length == 1;
    }
    const auto h = static_cast<unsigned char>(hay[i]);
    const auto w = static_cast<unsigned char>(wanted[j]);
    if (h == w) continue;
    if (ignoreCase && singleByteCharacter && IsAsciiLetter(h) && IsAsciiLetter(w) &&
        FoldAscii(h) == FoldAscii(w))
      continue;
    return false;
  }
  return true;
}

// Calls visit(byteOffset, length) for every character of `bytes` in order
// until visit returns false.
template <typename Visit>
void ForEachCharacter(std::string_view bytes, CodePage page, Visit visit) {
  // at always lands on a character start because each step adds that character's whole length.
  // LengthAt is at least 1, so the loop ends.
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = LengthAt(bytes, at, page);
    if (!visit(at, length)) return;
    at += length;
  }
}

TextIndex Clamp(TextIndex n, TextIndex low, TextIndex high) { return std::clamp(n, low, high); }

}  // namespace

TextIndex Length(const Text& t) { return t.size(); }

Text Left(const Text& t, TextIndex n) {
  return Text(t.view().substr(0, static_cast<std::size_t>(Clamp(n, 0, t.size()))));
}

Text Right(const Text& t, TextIndex n) {
  const TextIndex count = Clamp(n, 0, t.size());
  return Text(t.view().substr(static_cast<std::size_t>(t.size() - count)));
}

Text Middle(const Text& t, TextIndex p, TextIndex n) {
  // substr stops at the end by itself, so only the start and a positive count are checked:
  // Middle("abcde", 4, 10) is "de".
  if (p < 1 || p > t.size() || n <= 0) return {};
  return Text(t.view().substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(n)));
}

Text CharacterFromCode(int code) {
  // Only the low byte counts (321 gives 0x41). A zero byte would break the Text rule, so it gives
  // the empty text.
  const char byte = static_cast<char>(code & 0xFF);
  return byte == 0 ? Text() : Text(std::string_view(&byte, 1));
}

TextIndex Find(const Text& t, const Text& s, TextIndex start, bool ignoreCase) {
  if (s.empty()) return -1;
  const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
  if (from >= t.str().size()) return -1;
  const CodePage page = ActiveCodePage();
  TextIndex found = -1;
  // The walk begins at byte 0 even when from is later, so that at follows character starts.
  // Jumping straight to from could land inside a character.
  ForEachCharacter(t.view(), page, [&](std::size_t at, std::size_t) {
    if (at >= from && MatchesAt(t.view(), at, s.view(), ignoreCase, page)) {
      found = static_cast<TextIndex>(at) + 1;
      return false;
    }
    return true;
  });
  return found;
}

TextIndex FindLast(const Text& t, const Text& s) {
  if (s.empty()) return -1;
  const CodePage page = ActiveCodePage();
  TextIndex found = -1;
  // The search is case-sensitive and tries every character start, so the last match wins even when
  // it overlaps an earlier one: searching "aaa" for "aa" gives 2.
  ForEachCharacter(t.view(), page, [&](std::size_t at, std::size_t) {
    if (MatchesAt(t.view(), at, s.view(), false, page)) found = static_cast<TextIndex>(at) + 1;
    return true;
  });
  return found;
}

Text LowerCase(const Text& t) {
  std::string lower(t.str());
  ForEachCharacter(t.view(), ActiveCodePage(), [&](std::size_t at, std::size_t length) {
    // Only single-byte characters are folded, so a Gbk trailing byte that lies in A..Z stays as it
    // is.
    if (length == 1) lower[at] = static_cast<char>(FoldAscii(static_cast<unsigned char>(lower[at])));
    return true;
  });
  return Text(std::move(lower));
}

std::int64_t ToInteger(const Text& t) {
  const CodePage page = ActiveCodePage();
  std::string ascii;
  ascii.reserve(t.str().size());
  // Full-width digits, signs and spaces are first turned into ASCII, so the parse below sees plain
  // bytes.
  ForEachCharacter(t.view(), page, [&](std::size_t at, std::size_t length) {
    const char plain = characters::AsciiOfFullWidth(t.view(), at, length, page);
    if (plain != 0) ascii += plain;
    else ascii.append(t.view().substr(at, length));
    return true;
  });

  std::size_t i = 0;
  while (i < ascii.size() && (ascii[i] == ' ' || (ascii[i] >= '\t' && ascii[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) negative = ascii[i++] == '-';
  // Accumulated as a negative number so that the most negative value fits;
  // a number too long for 64 bits stops at the limit instead of wrapping.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (; i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9'; ++i) {
    const int digit = ascii[i] - '0';
    // value*10 - digit must stay at or above kMin, and division truncating toward zero gives
    // exactly the smallest allowed value. For example, with value -922337203685477580 and digit 8,
    // the bound equals value, so kMin is reached exactly.
    if (value < (kMin + digit) / 10) {
      value = kMin;
      break;
    }
    value = value * 10 - digit;
  }
  if (negative) return value;
  // kMin has no positive counterpart, so a positive number that is too large, or kMin's digits
  // without a minus, give the largest value.
  return value == kMin ? std::numeric_limits<std::int64_t>::max() : -value;
}

Text TrimBothEnds(const Text& t) {
  const CodePage page = ActiveCodePage();
  // first starts past the end and end starts at 0, so a text of spaces only leaves first >= end
  // and gives the empty text.
  std::size_t first = t.str().size(), end = 0;
  ForEachCharacter(t.view(), page, [&](std::size_t at, std::size_t length) {
    if (!characters::IsSpaceAt(t.view(), at, length, page)) {
      first = std::min(first, at);
      end = at + length;
    }
    return true;
  });
  if (first >= end) return {};
  return Text(t.view().substr(first, end - first));
}

Text RemoveAllSpaces(const Text& t) {
  const CodePage page = ActiveCodePage();
  std::string kept;
  kept.reserve(t.str().size());
  ForEachCharacter(t.view(), page, [&](std::size_t at, std::size_t length) {
    if (!characters::IsSpaceAt(t.view(), at, length, page)) kept.append(t.view().substr(at, length));
    return true;
  });
  return Text(std::move(kept));
}

Text Replace(const Text& t, const Text& oldText, const Text& newText) {
  // An empty oldText would match everywhere, so the text comes back unchanged.
  if (oldText.empty()) return t;
  const CodePage page = ActiveCodePage();
  std::string result;
  result.reserve(t.str().size());
  std::size_t copiedUpTo = 0;
  ForEachCharacter(t.view(), page, [&](std::size_t at, std::size_t length) {
    // Characters inside a replaced occurrence are skipped, so occurrences
    // never overlap.
    if (at < copiedUpTo) return true;
    if (MatchesAt(t.view(), at, oldText.view(), false, page)) {
      result.append(newText.str());
      // copiedUpTo moves past the whole occurrence, so Replace("aaa", "aa", "b") gives "ba".
      copiedUpTo = at + oldText.str().size();
    } else {
      result.append(t.view().substr(at, length));
      copiedUpTo = at + length;
    }
    return true;
  });
  return Text(std::move(result));
}

TextList Split(const Text& t, const Text& delimiter) {
  TextList pieces;
  if (t.empty()) return pieces;
  if (delimiter.empty()) return {t};
  const CodePage page = ActiveCodePage();
  std::size_t pieceStart = 0;
  ForEachCharacter(t.view(), page, [&](std::size_t at, std::size_t) {
    if (at < pieceStart) return true;
    if (MatchesAt(t.view(), at, delimiter.view(), false, page)) {
      pieces.emplace_back(t.view().substr(pieceStart, at - pieceStart));
      pieceStart = at + delimiter.str().size();
    }
    return true;
  });
  // A trailing delimiter adds no empty last piece, while a leading one gives an empty first piece:
  // "a,,b" split on "," gives a, empty, b, and "a," gives only a.
  if (pieceStart < t.str().size()) pieces.emplace_back(t.view().substr(pieceStart));
  return pieces;
}

ByteSet ToBytes(const Text& t) { return ByteSet(t.str().begin(), t.str().end()); }

Text ToText(const ByteSet& bytes) {
  return Text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Text BlankText(TextIndex n) { return n <= 0 ? Text() : Text(std::string(n, ' ')); }

// The explicit 0 is needed because a sized byte set alone is left uninitialised by ByteAllocator.
ByteSet ZeroBytes(std::int64_t n) { return n <= 0 ? ByteSet() : ByteSet(n, 0); }

ByteSet BytesLeft(const ByteSet& bytes, std::int64_t n) {
  const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(n, 0, bytes.size()));
  return ByteSet(bytes.begin(), bytes.begin() + count);
}

std::int64_t ByteLength(const ByteSet& bytes) { return static_cast<std::int64_t>(bytes.size()); }

std::int64_t BitwiseOr(std::initializer_list<std::int64_t> values) {
  std::int64_t result = 0;
  for (std::int64_t v : values) result |= v;
  return result;
}

// Compares bytes only, with no character rule, so a match may start inside a multi-byte character.
bool EndsWith(const Text& t, const Text& ending) { return t.view().ends_with(ending.view()); }

}  // namespace velmora
