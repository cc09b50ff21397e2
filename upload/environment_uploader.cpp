#include "upload/environment_uploader.h"

#include "upload/upload_image.h"

namespace velmora {

PictureUploader UploaderFromEnvironment() {
  return [](ByteView bytes, const SendProgress& progress, const StillWanted& stillWanted) {
    return UploadWithOutcome(bytes, EndpointFromEnvironment(), nullptr, progress, stillWanted);
  };
}

}  // namespace velmora
