#pragma once

#include <string>
#include <string_view>

namespace velmora {

// `text` made safe to print on one line of a terminal or a file of lines:
// a tab, line break, other control byte (below 0x20, and 0x7F) or backslash
// is written as \t, \n, \r, \xHH or \\, so that nothing can split the line,
// move the cursor or recolour the terminal, and the bytes can be recovered.
// Other bytes, UTF-8 or not, pass unchanged. Every field of `velmora-upload
// --history` and every path in velmora-upload's messages is written so.
std::string EscapedForLine(std::string_view text);

// Appends EscapedForLine(text) to `out`.
void AppendEscapedForLine(std::string& out, std::string_view text);

// Whether `byte` is one that EscapedForLine writes as \t, \n, \r or \xHH.
bool IsControlByte(unsigned char byte);

}  // namespace velmora
