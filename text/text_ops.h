#pragma once

#include <cstdint>
#include <initializer_list>

#include "text/text.h"

// The operations every routine is written in. Positions count bytes from 1,
// a failed search gives -1, and no operation reports an error: out-of-range
// counts and positions give the empty text, the empty byte set or -1.
namespace velmora {

TextIndex Length(const Text& t);
Text Left(const Text& t, TextIndex n);
Text Right(const Text& t, TextIndex n);
Text Middle(const Text& t, TextIndex p, TextIndex n);
Text CharacterFromCode(int code);

// First occurrence of s that begins at `start` or later (start < 1 means the
// first byte, start beyond the last byte finds nothing). Scans by characters.
TextIndex Find(const Text& t, const Text& s, TextIndex start = 0, bool ignoreCase = false);
TextIndex FindLast(const Text& t, const Text& s);

Text LowerCase(const Text& t);
std::int64_t ToInteger(const Text& t);
Text TrimBothEnds(const Text& t);
Text RemoveAllSpaces(const Text& t);
Text Replace(const Text& t, const Text& oldText, const Text& newText);
TextList Split(const Text& t, const Text& delimiter);

ByteSet ToBytes(const Text& t);
Text ToText(const ByteSet& bytes);
Text BlankText(TextIndex n);
ByteSet ZeroBytes(std::int64_t n);
ByteSet BytesLeft(const ByteSet& bytes, std::int64_t n);
std::int64_t ByteLength(const ByteSet& bytes);
std::int64_t BitwiseOr(std::initializer_list<std::int64_t> values);

// Whether t ends with the exact bytes of ending (no character scan: used for
// file-name endings).
bool EndsWith(const Text& t, const Text& ending);

}  // namespace velmora
