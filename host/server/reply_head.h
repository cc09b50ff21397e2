#pragma once

#include <string>

#include "host/server/exchange.h"

namespace velmora::host {

// The status line and header fields of a reply, with its length and what
// becomes of the connection after it.
std::string HeadOf(const Reply& reply, bool keepAlive, unsigned requestVersion);

}  // namespace velmora::host
