#pragma once

#include <string>
#include <string_view>

#include "host/s3/s3_config.h"
#include "host/s3/s3_result.h"

namespace velmora {

struct S3Endpoint {
  std::string scheme;  // "http" or "https"
  std::string host;    // as written in a URL: name, IPv4, or [IPv6]
  std::string port;    // empty for the scheme's default
};

// Accepts scheme://host[:port] with an optional trailing slash.
S3Result<S3Endpoint> ParseS3Endpoint(const std::string& endpoint);

bool ValidBucketName(std::string_view bucket);
// Keys are 1 to 1024 bytes without control characters.
bool ValidObjectKey(std::string_view key);

// Where a request for `key` in `bucket` goes; an empty key names the bucket.
struct S3Target {
  std::string url;         // without query
  std::string hostHeader;  // host[:port] as sent and signed
  std::string path;        // encoded (AwsUriEncode), the canonical URI of SigV4
};
S3Target TargetOf(const S3Endpoint& endpoint, S3Addressing addressing, const std::string& bucket,
                  std::string_view key);

}  // namespace velmora
