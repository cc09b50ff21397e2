#pragma once

#include "http/http_request.h"
#include "text/text.h"

namespace velmora {

// The two hosts the upload talks to: where pictures are posted, and the
// host that serves them back. Each is "host" or "host:port".
struct UploadEndpoint {
  Text uploadHost;
  Text pictureHost;
};

// Built-in defaults, overridden by VELMORA_UPLOAD_HOST and
// VELMORA_PICTURE_HOST when they are set and not empty.
UploadEndpoint EndpointFromEnvironment();

Text UploadUrl(const UploadEndpoint& endpoint);
Text UploadHeaders(const UploadEndpoint& endpoint);
Text LinkPrefix(const UploadEndpoint& endpoint);

// Posts the picture's bytes and returns its public link: LinkPrefix followed
// by the identifier the host answers with. A failed upload (no reply, a
// non-2xx status, no identifier) gives the bare LinkPrefix. pictureBytes is
// handed to the request without a copy and comes back unchanged.
// `failure`, when given, receives the transport failure and the status.
Text UploadImage(ByteSet& pictureBytes, const UploadEndpoint& endpoint,
                 HttpExchange* outcome = nullptr);
Text UploadImage(ByteSet& pictureBytes);

}  // namespace velmora
