#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "picture/picture_format.h"
#include "picture/stripped_picture.h"

namespace velmora {

// Why a picture could not be stripped.
enum class StripProblem {
  kNotStrippable,  // a format whose metadata is not taken out (BMP, WebP, ICO, PCX, ...)
  kMalformed,      // a JPEG, PNG or GIF whose structure cannot be followed
};

// A picture without what it tells of its maker: the result, or why there is
// none (`problem`, and `reason` in words for logs and messages).
struct StripOutcome {
  std::optional<StrippedPicture> picture;
  StripProblem problem = StripProblem::kNotStrippable;
  std::string reason;

  bool ok() const { return picture.has_value(); }
};

// Takes the metadata out of a JPEG, PNG or GIF without touching its pixels:
// the compressed picture data is copied byte for byte, only the blocks
// around it are dropped. Goes: Exif (GPS, camera, its thumbnail), XMP, IPTC
// and Photoshop blocks, comments, PNG text and time chunks, JFIF and JFXX
// thumbnails, MPF and other application blocks, GIF comments and
// application extensions other than looping, and whatever follows the
// picture's end. Stays: everything the pixels need (tables, frames, scans,
// palettes, transparency, animation), the ICC profile and the colour
// chunks, and the Exif orientation when it turns the picture (2 to 8) as an
// Exif block holding that one tag. Any bytes are safe to pass: every length
// is checked, and the work is one pass over them.
StripOutcome StripMetadata(std::span<const std::uint8_t> bytes);

// The three formats, for callers that know which they hold.
StripOutcome StripJpegMetadata(std::span<const std::uint8_t> bytes);
StripOutcome StripPngMetadata(std::span<const std::uint8_t> bytes);
StripOutcome StripGifMetadata(std::span<const std::uint8_t> bytes);

// Whether StripMetadata takes metadata out of pictures of this format.
bool StripsMetadataOf(PictureFormat format);

}  // namespace velmora
