#pragma once

// AWS Signature Version 4, as S3-compatible stores want it. Requests that
// go out at once are signed by curl (SignWithSigV4); a URL to hand to
// someone else is signed in its query string here, since curl signs
// headers only.
#include <curl/curl.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// A key pair for SigV4. There is deliberately no way to print one.
struct AwsCredentials {
  std::string accessKeyId;
  std::string secretAccessKey;
};

// Lower-case hex of the SHA-256 of `data`.
std::string Sha256Hex(std::string_view data);

// Raw HMAC-SHA256 of `data` under `key`.
std::string HmacSha256(std::string_view key, std::string_view data);

// "20130524T000000Z", the form of X-Amz-Date.
std::string AmzDate(std::chrono::system_clock::time_point when);

// SigV4's encoding: every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case
// hex), and '/' kept when `keepSlash`.
std::string AwsUriEncode(std::string_view text, bool keepSlash);

// Has curl sign the handle's request for `service` in `region` with
// `credentials` (curl copies them). curl signs the host, x-amz-date and any
// x-amz-content-sha256 line among the request's headers; a store refuses a
// request without the last, so the caller sends one. No header emptied to
// keep curl from sending it ("Expect:") may be among them: curl would sign
// a line it never sends.
void SignWithSigV4(CURL* handle, const AwsCredentials& credentials, const std::string& region,
                   const std::string& service);

struct PresignRequest {
  std::string url;         // scheme://host[:port]/path, without query
  std::string hostHeader;  // host[:port] as the URL names it
  std::string path;        // the URL's path, encoded: SigV4's canonical URI
  std::string region;
  std::string service = "s3";
  AwsCredentials credentials;
  std::chrono::system_clock::time_point now;
  std::chrono::seconds expires{};
  // Further query parameters, names and values unencoded, signed with the
  // rest (such as S3's response-content-type): a store honours them only
  // when the signature covers them, and nobody can change them after.
  std::vector<std::pair<std::string, std::string>> parameters;
};

// A GET URL signed in its query string (UNSIGNED-PAYLOAD, only the host
// header signed), usable by any client until `expires` has passed. The
// query holds every parameter percent-encoded and in byte order of the
// encoded names, the canonical query string itself, so what is signed and
// what is sent cannot differ.
std::string PresignGetUrl(const PresignRequest& request);

}  // namespace velmora
