#pragma once

#include <string>

#include "tests/support/curl_client.h"
#include "tests/support/host_process.h"
#include "tests/support/sample_pictures.h"

namespace velmora::testing {

// GET /large/<id> from the host's picture listener over HTTPS, trusting its
// own authority.
CurlReply FetchPicture(const HostProcess& host, const std::string& id, bool http10 = false);

// Expects the host to serve `picture` under `id` whole, with its type and
// length, to an HTTP/1.1 client and to an HTTP/1.0 one.
void ExpectServesPicture(const HostProcess& host, const std::string& id,
                         const SamplePicture& picture);

}  // namespace velmora::testing
