#include "host/server/transfer_coding.h"

#include <string_view>
#include <vector>

namespace velmora::host {

namespace {

// Whether `text` is `lower` in any letter case.
bool SameLetters(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[i]) return false;
  }
  return true;
}

bool IsChunked(std::string_view coding) { return SameLetters(coding, "chunked"); }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

TransferCoding ReadTransferCoding(const RequestHead& head) {
  bool present = false;
  // Every field of the name counts: codings split over two fields are one
  // list, in order.
  std::vector<std::string_view> codings;
  for (const auto& [name, value] : head.fields) {
    if (!SameLetters(name, "transfer-encoding")) continue;
    present = true;
    std::string_view rest(value);
    while (true) {
      const auto comma = rest.find(',');
      const std::string_view coding = Trimmed(rest.substr(0, comma));
      if (!coding.empty()) codings.push_back(coding);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (!present) return TransferCoding::kNone;
  if (codings.empty() || !IsChunked(codings.back())) return TransferCoding::kMalformed;
  codings.pop_back();
  for (const std::string_view coding : codings) {
    if (IsChunked(coding)) return TransferCoding::kMalformed;
  }
  return codings.empty() ? TransferCoding::kChunked : TransferCoding::kUnsupported;
}

}  // namespace velmora::host
