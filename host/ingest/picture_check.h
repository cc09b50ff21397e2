#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "picture/picture_format.h"

namespace velmora::host {

// How many of a body's first bytes PlausiblePicture looks at.
constexpr std::size_t kPictureHeadBytes = 16;

// Whether a body that sniffs as `format` can be a picture of it: the
// format's whole fixed signature is there (the sniffing looks at less), and
// the body is at least as large as the smallest picture of that format.
// The rest of the check is the walk of the container to its end
// (picture/picture_walk.h, run by IncomingPicture as the body arrives);
// the pixels are never decoded here, and pictures are served as they came.
bool PlausiblePicture(PictureFormat format, std::span<const std::uint8_t> head, std::uint64_t size);

// Whether the signature alone already holds, so that a body can be refused
// as soon as its first bytes are in.
bool PlausibleSignature(PictureFormat format, std::span<const std::uint8_t> head);

}  // namespace velmora::host
