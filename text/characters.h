#pragma once

#include <cstddef>
#include <string_view>

#include "text/code_page.h"

// Character boundaries in the active code page, shared by the text
// operations that must never match inside a multi-byte character.
namespace velmora::characters {

// Number of bytes of the character that starts at `at` (at least 1).
std::size_t LengthAt(std::string_view bytes, std::size_t at, CodePage page);

// Whether the character at `at` is a space: ASCII or full-width.
bool IsSpaceAt(std::string_view bytes, std::size_t at, std::size_t length, CodePage page);

// The ASCII byte a full-width form (or the full-width space) stands for, or 0.
char AsciiOfFullWidth(std::string_view bytes, std::size_t at, std::size_t length, CodePage page);

}  // namespace velmora::characters
