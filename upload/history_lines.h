#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "upload/history_store.h"

namespace velmora {

// How many records `velmora-upload --history` prints when no N is given.
inline constexpr int kDefaultHistoryLines = 20;

// The time as ISO 8601 in UTC, "2024-05-01T12:34:56Z".
std::string IsoUtcTime(std::int64_t secondsSinceEpoch);

// One record as a line of `velmora-upload --history`: time (IsoUtcTime),
// file name, full path, size in bytes, and the link or "failed: " and the
// cause, separated by tabs and ended by "\n". Each field is written as
// EscapedForLine writes it (a tab, line break, other control byte or
// backslash as \t, \n, \r, \xHH or \\), so every record is one line of
// exactly five fields and the bytes can be recovered. Other bytes,
// non-UTF-8 ones included, pass unchanged.
std::string HistoryLine(const HistoryEntry& entry);

// The lines of several records, in the order given.
std::string HistoryLines(const std::vector<HistoryEntry>& entries);

}  // namespace velmora
