#pragma once

#include <filesystem>

namespace velmora::host {

// $XDG_DATA_HOME/velmora-host, or ~/.local/share/velmora-host when
// XDG_DATA_HOME is unset or not absolute (as the XDG base directory rules
// ask); empty when neither variable helps.
std::filesystem::path DefaultDataDir();

}  // namespace velmora::host
