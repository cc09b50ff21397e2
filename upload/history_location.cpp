#include "upload/history_location.h"

#include <cstdlib>
#include <string_view>

namespace velmora {

namespace {

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::optional<std::filesystem::path> DefaultHistoryFile() {
  std::filesystem::path dataHome(Environment("XDG_DATA_HOME"));
  if (!dataHome.is_absolute()) {
    const std::filesystem::path home(Environment("HOME"));
    if (!home.is_absolute()) return std::nullopt;
    dataHome = home / ".local" / "share";
  }
  return dataHome / "velmora" / "history.sqlite";
}

HistoryOpening OpenDefaultHistory() {
  const std::optional<std::filesystem::path> file = DefaultHistoryFile();
  if (!file) {
    HistoryOpening opening;
    opening.error.message =
        "cannot use the upload history: neither XDG_DATA_HOME nor HOME names a folder";
    return opening;
  }
  return HistoryStore::Open(*file);
}

bool HistoryRecordingOff() {
  const std::string_view value = Environment("VELMORA_NO_HISTORY");
  return !value.empty() && value != "0";
}

}  // namespace velmora
