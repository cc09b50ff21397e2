#pragma once

#include <filesystem>
#include <optional>

#include "upload/history_store.h"

namespace velmora {

// Where the history lives: $XDG_DATA_HOME/velmora/history.sqlite, or
// ~/.local/share/velmora/history.sqlite when XDG_DATA_HOME is unset, empty
// or relative (as the XDG base directory rules say). None when neither
// variable gives a place.
std::optional<std::filesystem::path> DefaultHistoryFile();

// Opens the history at DefaultHistoryFile(), creating its folder (0700).
HistoryOpening OpenDefaultHistory();

// Whether VELMORA_NO_HISTORY asks not to record uploads: any value but
// empty or "0" turns recording off. Reading the history stays allowed.
bool HistoryRecordingOff();

}  // namespace velmora
