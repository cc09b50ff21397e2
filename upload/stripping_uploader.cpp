#include "upload/stripping_uploader.h"

#include <memory>
#include <utility>

#include "picture/strip_metadata.h"

namespace velmora {

PictureUploader StrippingUploader(PictureUploader upload, std::function<bool()> wanted) {
  return [upload = std::move(upload), wanted = std::move(wanted)](
             ByteView bytes, const SendProgress& progress,
             const StillWanted& stillWanted) -> UploadOutcome {
    if (wanted && !wanted()) return upload(bytes, progress, stillWanted);
    const std::span<const std::uint8_t> original(bytes.data(), bytes.size());
    const StripOutcome stripped = StripMetadata(original);
    if (!stripped.ok()) {
      if (stripped.problem == StripProblem::kNotStrippable) {
        return upload(bytes, progress, stillWanted);
      }
      UploadOutcome outcome;
      outcome.failure = UploadFailure::MetadataNotRemoved;
      outcome.detail = stripped.reason;
      return outcome;
    }
    if (stripped.picture->unchanged(original.size())) return upload(bytes, progress, stillWanted);
    const ByteSet copy = stripped.picture->assemble(original);
    return upload(ByteView(copy), progress, stillWanted);
  };
}

}  // namespace velmora
