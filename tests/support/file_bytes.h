#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmora::testing {

// The whole content of `path`, byte for byte; empty when it cannot be read.
std::string FileBytes(const std::filesystem::path& path);

// Whether some file directly in `folder` holds at least `size` bytes (an
// upload the host is writing, say); false for a folder that cannot be read.
bool AnyFileHolds(const std::filesystem::path& folder, std::uintmax_t size);

}  // namespace velmora::testing
