#include "host/server/request_log.h"

#include <cstdio>

namespace velmora::host {

std::string Printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

void LogRequest(std::string_view listener, std::string_view method, std::string_view target,
                std::optional<int> status, std::uint64_t bytes, std::chrono::milliseconds took) {
  std::string line(listener);
  line += ' ';
  line += Printable(method);
  line += ' ';
  line += Printable(WithoutSecrets(target));
  line += ' ';
  line += status ? std::to_string(*status) : "-";
  line += ' ';
  line += std::to_string(bytes);
  line += ' ';
  line += std::to_string(took.count());
  line += "ms\n";
  // One write per line, so that lines of concurrent requests never mix.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace velmora::host
