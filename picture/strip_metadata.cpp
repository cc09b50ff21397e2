#include "picture/strip_metadata.h"

namespace velmora {

bool StripsMetadataOf(PictureFormat format) {
  return format == PictureFormat::Jpeg || format == PictureFormat::Png ||
         format == PictureFormat::Gif;
}

StripOutcome StripMetadata(std::span<const std::uint8_t> bytes) {
  switch (SniffPictureFormat(bytes)) {
    case PictureFormat::Jpeg:
      return StripJpegMetadata(bytes);
    case PictureFormat::Png:
      return StripPngMetadata(bytes);
    case PictureFormat::Gif:
      return StripGifMetadata(bytes);
    default:
      break;
  }
  return {std::nullopt, StripProblem::kNotStrippable,
          "only JPEG, PNG and GIF pictures have their metadata removed"};
}

}  // namespace velmora
