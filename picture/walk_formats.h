#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "picture/walk_input.h"
#include "picture/walk_task.h"

namespace velmora::walk {

// Each walks one whole picture of its format from its first byte to its
// last and ends there, so that whatever follows is known to lie outside it.
// `signatureTaken`: how many of the signature's first bytes the caller has
// already taken and checked. A JPEG whose first image carries a
// multi-picture index goes on over the further whole images stored after
// it, up to the body's end.
WalkTask WalkPng(WalkInput& input, std::size_t signatureTaken = 0);
WalkTask WalkJpeg(WalkInput& input);
WalkTask WalkGif(WalkInput& input);
WalkTask WalkBmp(WalkInput& input);
WalkTask WalkIcon(WalkInput& input);
WalkTask WalkPcx(WalkInput& input);
WalkTask WalkWebp(WalkInput& input);

// A bitmap as an icon holds it: no file header, the height counting the
// mask too, `size` bytes in all, of which the caller has taken the first
// four, the header's size.
WalkTask WalkIconBitmap(WalkInput& input, std::uint32_t size, std::uint32_t headerSize);

// The fault of a picture whose declared size is no picture or more than
// the pixel budget allows; nothing when it fits.
Fault SizeFault(std::string_view format, std::uint64_t width, std::uint64_t height);

}  // namespace velmora::walk
