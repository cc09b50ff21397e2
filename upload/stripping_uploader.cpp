#include "upload/stripping_uploader.h"

#include <memory>
#include <utility>

#include "picture/strip_metadata.h"

namespace velmora {

PictureUploader StrippingUploader(PictureUploader upload, std::function<bool()> wanted) {
  return [upload = std::move(upload), wanted = std::move(wanted)](
             const OutgoingPicture& picture, const SendProgress& progress,
             const StillWanted& stillWanted) -> UploadOutcome {
    if (wanted && !wanted()) return upload(picture, progress, stillWanted);
    const ByteView bytes = picture.bytes;
    const std::span<const std::uint8_t> original(bytes.data(), bytes.size());
    const StripOutcome stripped = StripMetadata(original);
    if (!stripped.ok()) {
      if (stripped.problem == StripProblem::kNotStrippable) {
        return upload(picture, progress, stillWanted);
      }
      UploadOutcome outcome;
      outcome.failure = UploadFailure::MetadataNotRemoved;
      outcome.detail = stripped.reason;
      return outcome;
    }
    if (stripped.picture->unchanged(original.size())) return upload(picture, progress, stillWanted);
    const ByteSet copy = stripped.picture->assemble(original);
    return upload(OutgoingPicture{ByteView(copy), picture.fileName}, progress, stillWanted);
  };
}

}  // namespace velmora
