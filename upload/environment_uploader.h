#pragma once

#include "upload/upload_batch.h"

namespace velmora {

// The uploader of the current destination (UploaderOfCurrentDestination):
// the built-in one is UploadWithOutcome to the hosts of the environment
// (EndpointFromEnvironment, read at each upload). Lent the bytes: a batch
// posts each file straight from a mapping of it.
PictureUploader UploaderFromEnvironment();

}  // namespace velmora
