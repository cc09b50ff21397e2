#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// What every reply of the picture listener carries, pictures or not: no
// type guessing, and a policy that lets nothing run or load, so that even
// bytes a browser might take for a page stay inert.
void AddServingPolicy(Reply& reply);

// Names a picture reply (200, 206 or 416) by its strong entity tag, the
// quoted SHA-256 of the stored bytes, and turns it into 304 Not Modified
// when `ifNoneMatch` (the request's field) names that tag already.
void AddEntityTag(Reply& reply, std::string_view sha256Hex,
                  std::optional<std::string_view> ifNoneMatch);

// Whether an If-None-Match value ("*", or tags separated by commas, weak or
// strong) names `tag` (quoted), compared weakly as If-None-Match asks.
bool NamesEntityTag(std::string_view ifNoneMatch, std::string_view tag);

}  // namespace velmora::host
