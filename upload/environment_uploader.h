#pragma once

#include "upload/upload_batch.h"

namespace velmora {

// UploadWithOutcome to the hosts of the environment (EndpointFromEnvironment,
// read at each upload), lent the bytes: a batch posts each file straight
// from a mapping of it.
PictureUploader UploaderFromEnvironment();

}  // namespace velmora
