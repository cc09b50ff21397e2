#include "upload/line_escape.h"

namespace velmora {

bool IsControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

void AppendEscapedForLine(std::string& out, std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (IsControlByte(byte)) {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
}

std::string EscapedForLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedForLine(out, text);
  return out;
}

}  // namespace velmora
