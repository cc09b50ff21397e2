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

}  // namespace velmora::testing
