#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "host/sizes/size_request.h"

namespace velmora::host {

// A reduced copy of a picture, or why there is none.
struct ReducedPicture {
  int status = 200;     // 200; 413 for a picture too large to decode; 415 for one that cannot be
  std::string bytes;    // the copy
  std::string type;     // its MIME type
  std::string problem;  // words for the client when status is not 200
};

// Which format a copy is written in: WebP for a client that takes it,
// otherwise JPEG for an opaque picture and PNG for one with transparency.
enum class ReducedFormat { kJpegOrPng, kWebp };

// Decodes `picture` with the preview's decoders and pixel budget, straight
// at (or near) the asked size, and writes the copy: at most the asked width
// and height, proportions kept, never larger than the picture (the first
// frame of an animation). A picture that declares more pixels than the
// budget is refused before anything is allocated for it.
ReducedPicture MakeReducedPicture(std::span<const std::uint8_t> picture, const SizeRequest& size,
                                  ReducedFormat format);

}  // namespace velmora::host
