#pragma once

#include <string>

#include "text/text.h"
#include "upload/destination.h"
#include "upload/destination_store.h"
#include "upload/upload_batch.h"
#include "upload/upload_image.h"

namespace velmora {

// The uploader of one destination: the built-in protocol to the hosts of
// the environment (EndpointFromEnvironment, read at each upload), the
// custom uploader of a .sxcu (UploadToCustom) or the bucket (UploadToS3).
// Every outcome names the destination.
PictureUploader UploaderFor(Destination destination, UploadLimits limits = {});

// The uploader of whichever destination is current when a picture goes
// up: the destinations file is read at each upload, so a choice made in
// the window or with `velmora-upload --use` holds for the next picture of
// either. A file that cannot be read fails each upload, naming it: the
// picture never goes where the user did not send it.
PictureUploader UploaderOfCurrentDestination();

// What became of a request to undo an upload.
struct Deletion {
  enum class Step {
    Deleted,        // done: the object or the upload is gone
    OpenInBrowser,  // a custom uploader's deletion URL: the user opens it (as ShareX does)
    NotPossible,    // the destination keeps no way to undo it
    Failed,         // tried and refused or not reached; `problem` says why
  };
  Step step = Step::NotPossible;
  std::string problem;  // Failed and NotPossible: why, in English
  std::string url;      // OpenInBrowser: the deletion URL
};

// Undoes an upload to `destination` whose outcome carried `deletion`: a
// bucket's object is deleted, a custom uploader's deletion URL is handed
// back to be opened, the built-in host's deletion URL is sent a DELETE.
Deletion DeleteUpload(const Destination& destination, const Text& deletion,
                      const UploadLimits& limits = {});

}  // namespace velmora
