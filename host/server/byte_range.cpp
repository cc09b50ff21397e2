#include "host/server/byte_range.h"

#include <charconv>
#include <limits>

namespace velmora::host {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Digits only; a number too large for 64 bits reads as the largest, which
// is past the end of any file.
bool ReadNumber(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) value = std::numeric_limits<std::uint64_t>::max();
  return true;
}

bool StartsWithBytesUnit(std::string_view text) {
  if (text.size() < 6) return false;
  constexpr std::string_view kUnit = "bytes=";
  for (std::size_t i = 0; i < kUnit.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kUnit[i]) return false;
  }
  return true;
}

}  // namespace

RangeAnswer AnswerRange(std::string_view header, std::uint64_t size) {
  using Kind = RangeAnswer::Kind;
  header = Trimmed(header);
  if (!StartsWithBytesUnit(header)) return {};
  const std::string_view ranges = Trimmed(header.substr(6));
  if (ranges.find(',') != std::string_view::npos) return {};
  const auto dash = ranges.find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view firstText = Trimmed(ranges.substr(0, dash));
  const std::string_view lastText = Trimmed(ranges.substr(dash + 1));

  if (firstText.empty()) {
    // The last N bytes.
    std::uint64_t suffix = 0;
    if (!ReadNumber(lastText, suffix)) return {};
    if (suffix == 0 || size == 0) return {Kind::Unsatisfiable};
    const std::uint64_t length = suffix < size ? suffix : size;
    return {Kind::Part, size - length, length};
  }
  std::uint64_t first = 0;
  if (!ReadNumber(firstText, first)) return {};
  std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
  if (!lastText.empty() && !ReadNumber(lastText, last)) return {};
  if (last < first) return {};
  if (first >= size) return {Kind::Unsatisfiable};
  if (last >= size) last = size - 1;
  return {Kind::Part, first, last - first + 1};
}

}  // namespace velmora::host
