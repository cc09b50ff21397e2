#include "host/store/spool_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <system_error>

namespace velmora::host {

namespace {

constexpr std::string_view kTemporaryPrefix = ".incoming-";

}  // namespace

UniqueFd MakeIncomingFile(const std::filesystem::path& folder, std::filesystem::path& path) {
  std::string pattern = (folder / (std::string(kTemporaryPrefix) + "XXXXXX")).string();
  UniqueFd fd(mkostemp(pattern.data(), O_CLOEXEC));
  if (fd) path = pattern;
  return fd;
}

bool FolderTakesFiles(const std::filesystem::path& folder) {
  // A file without a name: nobody listing the folder ever sees the probe.
  if (UniqueFd(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600))) return true;
  // File systems without unnamed files get a named one, gone at once.
  std::filesystem::path probe;
  if (!MakeIncomingFile(folder, probe)) return false;
  unlink(probe.c_str());
  return true;
}

void RemoveTemporaries(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!entry.path().filename().string().starts_with(kTemporaryPrefix)) continue;
    std::error_code ignored;
    std::filesystem::remove(entry.path(), ignored);
  }
}

}  // namespace velmora::host
