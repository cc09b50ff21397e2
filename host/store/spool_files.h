#pragma once

#include <filesystem>

#include "text/unique_fd.h"

namespace velmora::host {

// The files that uploads wait in on their way into a store, in its spool
// folder. Their names start with one prefix, so that a host that finds them
// at start-up knows them as a killed host's leftovers.

// Makes a private temporary file for an upload in `folder`; an invalid
// descriptor (errno set) when that fails.
UniqueFd MakeIncomingFile(const std::filesystem::path& folder, std::filesystem::path& path);

// Whether files can be made in `folder` now; errno tells why not. Leaves
// nothing that a listing of the folder would show.
bool FolderTakesFiles(const std::filesystem::path& folder);

// Removes the temporary files that a killed host left in `folder`. Only for
// a host that holds the data folder's lock: no other host writes there then.
void RemoveTemporaries(const std::filesystem::path& folder);

}  // namespace velmora::host
