#include "host/s3/s3_endpoint.h"

#include <curl/curl.h>

#include <memory>
#include <string>

#include "http/aws_sigv4.h"
#include "http/curl_handles.h"

namespace velmora {
namespace {

S3Failure BadEndpoint(const std::string& endpoint, const std::string& why) {
  return SetupFailure("configuration", "endpoint '" + endpoint + "' " + why);
}

// The part `what` of `url`, empty when it has none.
std::string PartOf(CURLU* url, CURLUPart what) {
  char* raw = nullptr;
  if (CurlUrlGet(url, what, &raw, 0) != CURLUE_OK) return {};
  CurlText owned(raw);
  return owned ? std::string(owned.get()) : std::string();
}

}  // namespace

S3Result<S3Endpoint> ParseS3Endpoint(const std::string& endpoint) {
  CurlUrlParts url(CurlUrl());
  if (!url) return BadEndpoint(endpoint, "could not be parsed (out of memory)");
  if (CurlUrlSet(url.get(), CURLUPART_URL, endpoint.c_str(), 0) != CURLUE_OK) {
    return BadEndpoint(endpoint, "is not a URL of the form http(s)://host[:port]");
  }
  S3Endpoint parsed;
  parsed.scheme = PartOf(url.get(), CURLUPART_SCHEME);
  parsed.host = PartOf(url.get(), CURLUPART_HOST);
  parsed.port = PartOf(url.get(), CURLUPART_PORT);
  if (parsed.scheme != "http" && parsed.scheme != "https") {
    return BadEndpoint(endpoint, "must start with http:// or https://");
  }
  const std::string path = PartOf(url.get(), CURLUPART_PATH);
  if (parsed.host.empty() || (!path.empty() && path != "/") ||
      !PartOf(url.get(), CURLUPART_QUERY).empty() ||
      !PartOf(url.get(), CURLUPART_FRAGMENT).empty() ||
      !PartOf(url.get(), CURLUPART_USER).empty()) {
    return BadEndpoint(endpoint, "must be only scheme://host[:port], without path, query or user");
  }
  if ((parsed.scheme == "http" && parsed.port == "80") ||
      (parsed.scheme == "https" && parsed.port == "443")) {
    parsed.port.clear();
  }
  return parsed;
}

bool ValidBucketName(std::string_view bucket) {
  if (bucket.size() < 3 || bucket.size() > 63) return false;
  for (const char c : bucket) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
  }
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  return alnum(bucket.front()) && alnum(bucket.back());
}

bool ValidObjectKey(std::string_view key) {
  if (key.empty() || key.size() > 1024) return false;
  for (const unsigned char c : key) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

S3Target TargetOf(const S3Endpoint& endpoint, S3Addressing addressing, const std::string& bucket,
                  std::string_view key) {
  S3Target target;
  const std::string port = endpoint.port.empty() ? std::string() : ":" + endpoint.port;
  const std::string encodedKey = AwsUriEncode(key, true);
  if (addressing == S3Addressing::kVirtualHost) {
    target.hostHeader = bucket + "." + endpoint.host + port;
    target.path = "/" + encodedKey;
  } else {
    target.hostHeader = endpoint.host + port;
    target.path = "/" + bucket + (key.empty() ? std::string() : "/" + encodedKey);
  }
  target.url = endpoint.scheme + "://" + target.hostHeader + target.path;
  return target;
}

}  // namespace velmora
