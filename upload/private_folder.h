#pragma once

#include <filesystem>
#include <string>

namespace velmora {

// Makes sure `folder` exists, creating each missing folder on the way with
// mode 0700 so that only the user can list what is kept there. Folders
// that already exist keep their mode. Returns why it failed, or "".
std::string CreatePrivateFolder(const std::filesystem::path& folder);

}  // namespace velmora
