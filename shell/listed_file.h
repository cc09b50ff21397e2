#pragma once

#include <cstdint>
#include <optional>

#include "text/text.h"

namespace velmora {

// What the window keeps of one handled file besides its outcome.
struct ListedFile {
  Text name;
  Text path;  // empty for a picture from memory
  // Set for another try of a failed file: the number (kUploadIdRole) of the
  // two rows that the new outcome replaces in place.
  std::optional<std::uint64_t> replaces;
  // A picture from memory has no file to read again: when its upload
  // failed, its bytes stay with its rows for another try.
  std::optional<ByteSet> pastedBytes;
};

}  // namespace velmora
