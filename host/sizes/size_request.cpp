#include "host/sizes/size_request.h"

namespace velmora::host {

namespace {

// A side: 1 to kMaxAskedSide, digits only (no sign, no spaces, no "0x").
std::optional<int> ParseSide(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + (digit - '0');
  }
  if (value < 1 || value > kMaxAskedSide) return std::nullopt;
  return value;
}

}  // namespace

std::string SizeRequest::name() const {
  std::string name;
  if (width) name += "w" + std::to_string(*width);
  if (height) name += "h" + std::to_string(*height);
  return name;
}

SizeRequestParse ParseSizeRequest(std::string_view query) {
  SizeRequestParse parse;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t equals = pair.find('=');
    const std::string_view key = pair.substr(0, equals);
    if (key != "w" && key != "h") continue;
    std::optional<int>& side = key == "w" ? parse.request.width : parse.request.height;
    if (side) {
      parse.problem = std::string(key) + " given twice";
      return parse;
    }
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    side = ParseSide(value);
    if (!side) {
      parse.problem =
          std::string(key) + " must be a whole number from 1 to " + std::to_string(kMaxAskedSide);
      return parse;
    }
  }
  return parse;
}

}  // namespace velmora::host
