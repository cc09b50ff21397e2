#pragma once

#include <Qt>

namespace velmora {

// Item data the window keeps beside the texts of its rows.
//
// The bytes a cell stands for, as a QByteArray, where the shown text may
// differ: a path is any bytes Linux allows, and the list can only show
// valid UTF-8 (the rest as replacement characters).
inline constexpr int kRawBytesRole = Qt::UserRole;
// On both rows of a failed file: the UploadFailure (as an int). Absent on
// the rows of a file that became a link. A click on such a link row copies
// and fetches nothing.
inline constexpr int kFailureRole = Qt::UserRole + 1;

}  // namespace velmora
