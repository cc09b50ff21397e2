#include "upload/environment_uploader.h"

#include "upload/upload_image.h"

namespace velmora {

PictureUploader UploaderFromEnvironment() {
  return [](ByteView bytes, const SendProgress& progress) {
    return UploadWithOutcome(bytes, EndpointFromEnvironment(), nullptr, progress);
  };
}

}  // namespace velmora
