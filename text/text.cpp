/*
 * Builds Text values while keeping its no-zero-byte rule: each constructor that takes bytes cuts
 * them at the first zero byte.
 */
#include "text/text.h"

#include <ostream>

namespace velmora {

namespace {

std::string_view UpToFirstZero(std::string_view bytes) {
  // find gives npos when there is no zero byte, and substr then keeps every byte.
  return bytes.substr(0, bytes.find('\0'));
}

}  // namespace

Text::Text(const char* bytes) : bytes_(bytes ? bytes : "") {}

Text::Text(std::string_view bytes) : bytes_(UpToFirstZero(bytes)) {}

Text::Text(std::string&& bytes) : bytes_(std::move(bytes)) {
  if (auto zero = bytes_.find('\0'); zero != std::string::npos) bytes_.resize(zero);
}

Text& Text::operator+=(const Text& more) {
  bytes_ += more.bytes_;
  return *this;
}

std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.str(); }

}  // namespace velmora
