#pragma once

#include <memory>

#include "host/app/options.h"
#include "host/store/picture_store.h"
#include "host/store/upload_records.h"

namespace velmora::host {

// The store the options ask for: the data folder's picture folder, or a
// bucket (credentials from --s3-credentials or the environment). Throws
// StoreError, in words that never hold a key, when it cannot be made.
std::unique_ptr<PictureStore> MakeStore(const HostOptions& options);

// The records of uploads beside the pictures of `store` (made by MakeStore
// from the same options): files in the data folder, or objects in the
// bucket, whose sweep is timed by --sweep-interval.
std::unique_ptr<UploadRecords> MakeRecords(const HostOptions& options, PictureStore& store);

}  // namespace velmora::host
