#pragma once

#include <memory>

#include "host/app/options.h"
#include "host/store/picture_store.h"

namespace velmora::host {

// The store the options ask for: the data folder's picture folder, or a
// bucket (credentials from --s3-credentials or the environment). Throws
// StoreError, in words that never hold a key, when it cannot be made.
std::unique_ptr<PictureStore> MakeStore(const HostOptions& options);

}  // namespace velmora::host
