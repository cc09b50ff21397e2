#pragma once

#include <chrono>
#include <string>

#include "http/send_progress.h"
#include "text/text.h"
#include "upload/custom_upload.h"
#include "upload/destination.h"
#include "upload/retry_after.h"
#include "upload/upload_image.h"
#include "upload/upload_outcome.h"

namespace velmora {

// The key a picture goes under: the bucket's template with {date} (UTC,
// YYYY-MM-DD), {sha256} (of `bytes`), {ext} (the extension its bytes tell,
// else its name's, else "bin") and {name} (the file name without its
// extension) filled in.
std::string S3ObjectKey(const S3Bucket& bucket, ByteView bytes, const Text& fileName,
                        std::chrono::system_clock::time_point now);

// Where the object of `key` lives: endpoint/bucket/key, or bucket.host/key
// when virtual-hosted; the key percent-encoded as SigV4 wants it.
std::string S3ObjectUrl(const S3Bucket& bucket, const std::string& key);

// The public link of `key`: the public URL base, "/" and the encoded key;
// the object's own URL without a base.
std::string S3PublicLink(const S3Bucket& bucket, const std::string& key);

// Puts the picture into the bucket of `destination` (an S3 one) under its
// key, signed with the keys of AwsKeysFor, Content-Type the type its bytes
// tell, its SHA-256 as the signed payload hash. The reply is capped as an
// upload's (`limits`), TLS is always verified (trusting the bucket's CA
// file besides the system's), no redirect is followed, and a 429 or 503
// with Retry-After is tried again (WithRetryAfter). Success: the link is
// the public one, `deletion` the key, `destination` the destination's name.
UploadOutcome UploadToS3(const Destination& destination, const OutgoingPicture& picture,
                         const UploadLimits& limits, const SendProgress& progress = {},
                         const StillWanted& stillWanted = {}, const RetryWait& wait = {});

// Removes the object `key` from the bucket. Returns why it failed, in
// English, or "".
std::string DeleteFromS3(const S3Bucket& bucket, const std::string& key,
                         const UploadLimits& limits = {});

}  // namespace velmora
