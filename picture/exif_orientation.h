#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velmora {

// The Exif Orientation tag (0x0112) of IFD0, 1 to 8, read from a TIFF
// structure ("II*\0" or "MM\0*" and what follows) as Exif blocks hold it.
// Nothing when the tag is missing, out of range or the structure is broken;
// every offset is checked against the bytes.
std::optional<int> ExifOrientation(std::span<const std::uint8_t> tiff);

// The smallest TIFF structure that says only `orientation`: a header and an
// IFD0 with that one tag. What a stripped picture keeps of its Exif, so that
// viewers still turn it the way the camera was held.
std::string OrientationOnlyTiff(int orientation);

// The orientation a JPEG (its first Exif block before the picture data) or
// a PNG (its eXIf chunk) declares; nothing for other formats, without one,
// or when the structure breaks before it.
std::optional<int> PictureOrientation(std::span<const std::uint8_t> picture);

// Whether `tiff` is exactly OrientationOnlyTiff(orientation).
bool IsOrientationOnlyTiff(std::span<const std::uint8_t> tiff, int orientation);

}  // namespace velmora
