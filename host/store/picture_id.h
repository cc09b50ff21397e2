#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "picture/picture_format.h"

namespace velmora::host {

// A picture's identifier: the lowercase hex SHA-256 of its bytes, a dot and
// the extension of its format. Being content-addressed, the same picture
// always gets the same identifier and is stored once.
std::string MakePictureId(std::string_view sha256Hex, PictureFormat format);

// The format named by the identifier's extension, or nothing when the text is
// not exactly an identifier this host makes. Only such texts ever become file
// names, so no request can reach outside the picture folder.
std::optional<PictureFormat> ParsePictureId(std::string_view id);

}  // namespace velmora::host
