#pragma once

namespace velmora {

// How multi-byte characters are told apart. Every character-wise text
// operation (find, find last, replace, split, lower-case, trims) follows the
// active code page, so a byte inside a multi-byte character is never taken
// for a delimiter.
enum class CodePage {
  Utf8,  // a lead byte with its continuation bytes; full-width space U+3000
  Gbk,   // a byte >= 0x80 takes the next byte with it; full-width space A1 A1
};

// Fixed once at start-up, before any thread runs; read-only afterwards.
void SetCodePage(CodePage page);
CodePage ActiveCodePage();

// The code page of the process locale (GBK-family locales give Gbk,
// everything else Utf8). For start-up, after setlocale().
CodePage CodePageOfLocale();

}  // namespace velmora
