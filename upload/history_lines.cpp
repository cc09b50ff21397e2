#include "upload/history_lines.h"

#include <ctime>
#include <string_view>

#include "upload/line_escape.h"

namespace velmora {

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
  AppendEscapedForLine(line, entry.name.view());
  line += '\t';
  AppendEscapedForLine(line, entry.path.view());
  line += '\t';
  line += std::to_string(entry.size);
  line += '\t';
  if (!entry.succeeded) line += "failed: ";
  AppendEscapedForLine(line, entry.outcome.view());
  line += '\n';
  return line;
}

std::string HistoryLines(const std::vector<HistoryEntry>& entries) {
  std::string lines;
  for (const HistoryEntry& entry : entries) lines += HistoryLine(entry);
  return lines;
}

}  // namespace velmora
