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
// On both rows of a listed file: a number of its own (a quint64), which
// finds the two rows again however the lists have moved since.
inline constexpr int kUploadIdRole = Qt::UserRole + 2;
// On a link row: the raw bytes of the file name it was made from, for the
// copies of the link that name the picture.
inline constexpr int kFileNameRole = Qt::UserRole + 3;

}  // namespace velmora
