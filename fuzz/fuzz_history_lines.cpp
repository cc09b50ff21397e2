// Turns arbitrary bytes into a history record and checks that its line
// keeps the shape scripts rely on: five fields, one line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "upload/history_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t third = bytes.size() / 3;
  HistoryEntry entry;
  entry.time = bytes.empty() ? 0 : static_cast<std::int64_t>(bytes[0]) << 40;
  entry.name = Text(bytes.substr(0, third));
  entry.path = Text(bytes.substr(third, third));
  entry.outcome = Text(bytes.substr(2 * third));
  entry.succeeded = size % 2 == 0;
  entry.size = static_cast<std::int64_t>(size);

  const std::string line = HistoryLine(entry);
  if (line.empty() || line.find('\n') != line.size() - 1 || line.find('\r') != std::string::npos ||
      std::count(line.begin(), line.end(), '\t') != 4)
    std::abort();
  return 0;
}
