#pragma once

#include <cstdint>
#include <string>

#include "host/server/byte_range.h"
#include "host/server/exchange.h"
#include "picture/picture_format.h"

namespace velmora::host {

// The picture side's replies are plain text, whichever store answers.
Reply TextReply(int status, std::string text);
Reply NotFoundReply();

// The head of a reply that serves a picture of `size` bytes (the part that
// `range` asks for), without a body source yet: status 200, 206 or 416,
// the picture's headers, and offset and length of the bytes to send.
Reply PictureReply(PictureFormat format, const RangeAnswer& range, std::uint64_t size);

}  // namespace velmora::host
