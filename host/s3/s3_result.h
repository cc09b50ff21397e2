#pragma once

#include <curl/curl.h>

#include <string>
#include <utility>
#include <variant>

namespace velmora {

// What went wrong with a request to the object store. The transport's view
// (curl code and message) stays apart from the server's (HTTP status and
// the S3 error code of its reply body), as both matter in a log line.
enum class S3FailureKind {
  kSetup,      // bad configuration or credentials, or curl could not start
  kLocalFile,  // the body to upload could not be read
  kTransport,  // no usable reply: refused, reset, timed out, TLS failure
  kNotFound,   // the object (or bucket) does not exist
  kRefused,    // the server said no: 4xx other than 404
  kServer,     // the server failed: 5xx, after every retry
  kStopped,    // the caller's callback asked to stop
};

struct S3Failure {
  S3FailureKind kind = S3FailureKind::kSetup;
  std::string operation;  // "PUT key", "HEAD bucket", ...
  CURLcode curlCode = CURLE_OK;
  std::string curlMessage;  // curl's error buffer, or curl_easy_strerror
  long httpStatus = 0;
  std::string s3Code;  // e.g. "SignatureDoesNotMatch", from the reply's XML
  std::string detail;  // our own words for local and setup failures
  int attempts = 0;    // requests made, retries included
};

// Failures found before any request is made: the settings do not hold, or
// the local file to send cannot be used.
S3Failure SetupFailure(std::string operation, std::string detail);
S3Failure FileFailure(std::string operation, std::string detail);

// The one place where failures are put into words, for logs and messages.
// Never contains credentials.
std::string DescribeS3Failure(const S3Failure& failure);

// Either a value or an S3Failure.
template <typename T>
class [[nodiscard]] S3Result {
 public:
  S3Result(T value) : state_(std::move(value)) {}              // NOLINT: implicit by design
  S3Result(S3Failure failure) : state_(std::move(failure)) {}  // NOLINT

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<T>(state_); }
  T& value() & { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  const T* operator->() const { return &value(); }
  const S3Failure& failure() const { return std::get<S3Failure>(state_); }
  // True when the request failed because the thing asked for is missing.
  bool notFound() const { return !ok() && failure().kind == S3FailureKind::kNotFound; }

 private:
  std::variant<T, S3Failure> state_;
};

// A result that carries nothing besides success.
struct S3Done {};

}  // namespace velmora
