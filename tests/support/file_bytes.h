#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace velmora::testing {

// The whole content of `path`, byte for byte; empty when it cannot be read.
std::string FileBytes(const std::filesystem::path& path);

// Whether some file directly in `folder` holds at least `size` bytes (an
// upload the host is writing, say); false for a folder that cannot be read.
bool AnyFileHolds(const std::filesystem::path& folder, std::uintmax_t size);

// Whether process `pid` has a file of `folder` open that holds at least
// `size` bytes, named or not (a file made with O_TMPFILE never shows in a
// listing of the folder).
bool ProcessHoldsFileIn(pid_t pid, const std::filesystem::path& folder, std::uintmax_t size);

}  // namespace velmora::testing
