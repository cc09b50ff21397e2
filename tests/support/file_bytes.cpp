#include "tests/support/file_bytes.h"

#include <fstream>
#include <sstream>

namespace velmora::testing {

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool AnyFileHolds(const std::filesystem::path& folder, std::uintmax_t size) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.file_size(error) >= size) return true;
  }
  return false;
}

bool ProcessHoldsFileIn(pid_t pid, const std::filesystem::path& folder, std::uintmax_t size) {
  std::error_code error;
  const std::string inside = std::filesystem::weakly_canonical(folder, error).string() + "/";
  const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
    std::error_code ignored;
    // An unnamed or removed file reads "FOLDER/#INODE (deleted)" or "FOLDER/NAME (deleted)".
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (!target.starts_with(inside)) continue;
    // The link leads to the open file itself, whatever its name.
    if (std::filesystem::file_size(entry.path(), ignored) >= size && !ignored) return true;
  }
  return false;
}

}  // namespace velmora::testing
