#pragma once

#include "text/text.h"

namespace velmora {

// The whole file as one byte set, read under a shared advisory lock so that
// cooperating writers wait. An empty name, a directory, a missing or
// unreadable file and an empty file all give the empty byte set.
ByteSet ReadFile(const Text& fileName);

}  // namespace velmora
