#include "upload/private_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace velmora {

std::string CreatePrivateFolder(const std::filesystem::path& folder) {
  std::filesystem::path built;
  for (const std::filesystem::path& part : folder) {
    built /= part;
    if (part.empty() || part == "/") continue;
    if (mkdir(built.c_str(), 0700) == 0) continue;
    const int mkdirError = errno;
    struct stat existing {};
    if (mkdirError == EEXIST && stat(built.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
      continue;
    const int reported = mkdirError == EEXIST ? ENOTDIR : mkdirError;
    return "cannot create the folder " + built.string() + ": " +
           std::generic_category().message(reported);
  }
  return {};
}

}  // namespace velmora
