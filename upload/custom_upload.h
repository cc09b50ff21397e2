#pragma once

#include "http/http_request.h"
#include "http/send_progress.h"
#include "text/text.h"
#include "upload/retry_after.h"
#include "upload/sxcu_file.h"
#include "upload/upload_image.h"
#include "upload/upload_outcome.h"

namespace velmora {

// The picture as a custom uploader sends it: its bytes (lent, not copied)
// and the name that {filename}, the multipart part and the Binary body's
// Content-Type are made from.
struct OutgoingPicture {
  ByteView bytes;
  Text fileName;
};

// Uploads the picture as the custom uploader describes it, through the one
// request routine: TLS verified (trusting uploader.caFile besides the
// system's), no redirect followed, the reply capped by `limits`. A 2xx reply
// whose URL expression gives an absolute http(s) link without spaces or
// control characters is a success: `link` is it, `deletion` the evaluated
// DeletionURL (empty when there is none or it is no such link). Anything
// else fails, with ErrorMessage's evaluated text (or the status) in
// `detail`; `link` is then empty. A 429 or 503 with Retry-After is tried
// again through WithRetryAfter, waiting with `wait` (empty: real sleep).
// `destination` is the uploader's name.
UploadOutcome UploadToCustom(const CustomUploader& uploader, const OutgoingPicture& picture,
                             const UploadLimits& limits, const SendProgress& progress = {},
                             const StillWanted& stillWanted = {}, const RetryWait& wait = {});

}  // namespace velmora
