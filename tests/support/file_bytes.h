#pragma once

#include <filesystem>
#include <string>

namespace velmora::testing {

// The whole content of `path`, byte for byte; empty when it cannot be read.
std::string FileBytes(const std::filesystem::path& path);

}  // namespace velmora::testing
