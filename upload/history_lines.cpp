#include "upload/history_lines.h"

#include <ctime>
#include <string_view>

namespace velmora {

namespace {

void AppendField(std::string& out, std::string_view field) {
  constexpr char kHex[] = "0123456789abcdef";
  for (const char c : field) {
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
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
}

}  // namespace

std::string IsoUtcTime(std::int64_t secondsSinceEpoch) {
  const auto seconds = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm utc{};
  char written[64];
  if (gmtime_r(&seconds, &utc) == nullptr ||
      std::strftime(written, sizeof written, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
    return std::to_string(secondsSinceEpoch);
  return written;
}

std::string HistoryLine(const HistoryEntry& entry) {
  std::string line = IsoUtcTime(entry.time);
  line += '\t';
  AppendField(line, entry.name.view());
  line += '\t';
  AppendField(line, entry.path.view());
  line += '\t';
  line += std::to_string(entry.size);
  line += '\t';
  if (!entry.succeeded) line += "failed: ";
  AppendField(line, entry.outcome.view());
  line += '\n';
  return line;
}

std::string HistoryLines(const std::vector<HistoryEntry>& entries) {
  std::string lines;
  for (const HistoryEntry& entry : entries) lines += HistoryLine(entry);
  return lines;
}

}  // namespace velmora
