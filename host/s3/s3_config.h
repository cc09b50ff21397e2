#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "host/s3/s3_result.h"
#include "http/aws_sigv4.h"

namespace velmora {

// The store's key pair (http/aws_sigv4.h): no way to print one.
using S3Credentials = AwsCredentials;

// From AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY (and AWS_SESSION_TOKEN
// is not supported: temporary credentials are refused rather than ignored).
S3Result<S3Credentials> CredentialsFromEnvironment();

// From a file in the shared-credentials style:
//   [profile]
//   aws_access_key_id = ...
//   aws_secret_access_key = ...
// Keys are matched without regard to case and '=' may have spaces around
// it, so a file of AWS_ACCESS_KEY_ID=... lines (no section) works as well.
S3Result<S3Credentials> CredentialsFromFile(const std::filesystem::path& path,
                                            const std::string& profile = "default");

enum class S3Addressing {
  kPath,         // https://endpoint/bucket/key: works with any DNS and any store
  kVirtualHost,  // https://bucket.endpoint/key
};

struct S3Config {
  // scheme://host[:port], http or https; no path, query or user part.
  std::string endpoint;
  std::string bucket;
  // Put in front of every key (s3://bucket/prefix/...), e.g. "pictures/".
  std::string keyPrefix;
  std::string region = "us-east-1";
  S3Addressing addressing = S3Addressing::kPath;
  S3Credentials credentials;
  // PEM file of the authorities to trust instead of the system's, for
  // endpoints with a private authority. Verification is never turned off.
  std::filesystem::path caFile;

  // At most this many requests run at once; each keeps its connection open
  // for the next one. Callers beyond that wait for a free connection.
  std::size_t maxConnections = 16;
  std::chrono::milliseconds connectTimeout{5000};
  // A transfer that moves less than lowSpeedBytes per second for
  // lowSpeedTime is given up, so a stalled server cannot hold a request.
  long lowSpeedBytes = 1;
  std::chrono::seconds lowSpeedTime{30};
  // Attempts per request on 5xx replies and connection failures (never on
  // other 4xx), with exponential back-off between them.
  int maxAttempts = 4;
  std::chrono::milliseconds firstBackoff{100};
  std::chrono::milliseconds maxBackoff{2000};
  // An upload (PUT), its attempts and the pauses between them together,
  // ends within this, so that whoever waits on it can still be told; zero
  // leaves it to the limits above. Reads are not bounded so: a picture may
  // take long to reach a slow client.
  std::chrono::milliseconds uploadTime{0};
  // Uploads send the SHA-256 of the body so the store checks what arrived;
  // false sends UNSIGNED-PAYLOAD instead and reads the file once, not twice.
  bool signPayload = true;
};

// Checks what can be checked without the network; the failure says what
// is wrong in words (never echoing the secret).
S3Result<S3Done> ValidateS3Config(const S3Config& config);

}  // namespace velmora
