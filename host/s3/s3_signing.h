#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "host/s3/s3_config.h"
#include "host/s3/s3_endpoint.h"

namespace velmora {

// Lower-case hex of the SHA-256 of `data`.
std::string Sha256Hex(std::string_view data);

// Raw HMAC-SHA256 of `data` under `key`.
std::string HmacSha256(std::string_view key, std::string_view data);

// "20130524T000000Z", the form of X-Amz-Date.
std::string AmzDate(std::chrono::system_clock::time_point when);

struct PresignInput {
  S3Target target;
  std::string region;
  S3Credentials credentials;
  std::chrono::system_clock::time_point now;
  std::chrono::seconds expires{};
};

// A GET URL signed in its query string (SigV4, UNSIGNED-PAYLOAD, only the
// host header signed), usable by any client until `expires` has passed.
// curl signs headers only, so this is done here by hand.
std::string PresignGetUrl(const PresignInput& input);

}  // namespace velmora
