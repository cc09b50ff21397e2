#include <string>

#include "host/s3/s3_result.h"
#include "http/curl_failure.h"

namespace velmora {
namespace {

const char* KindWords(S3FailureKind kind) {
  switch (kind) {
    case S3FailureKind::kSetup:
      return "cannot start the request";
    case S3FailureKind::kLocalFile:
      return "cannot read the body";
    case S3FailureKind::kTransport:
      return "no reply from the store";
    case S3FailureKind::kNotFound:
      return "not found";
    case S3FailureKind::kRefused:
      return "refused by the store";
    case S3FailureKind::kServer:
      return "the store failed";
    case S3FailureKind::kStopped:
      return "stopped by the receiver";
  }
  return "failed";
}

}  // namespace

namespace {

S3Failure LocalFailure(S3FailureKind kind, std::string operation, std::string detail) {
  S3Failure failure;
  failure.kind = kind;
  failure.operation = std::move(operation);
  failure.detail = std::move(detail);
  return failure;
}

}  // namespace

S3Failure SetupFailure(std::string operation, std::string detail) {
  return LocalFailure(S3FailureKind::kSetup, std::move(operation), std::move(detail));
}

S3Failure FileFailure(std::string operation, std::string detail) {
  return LocalFailure(S3FailureKind::kLocalFile, std::move(operation), std::move(detail));
}

std::string DescribeS3Failure(const S3Failure& failure) {
  std::string words = "S3 ";
  words += failure.operation.empty() ? std::string("request") : failure.operation;
  words += ": ";
  words += KindWords(failure.kind);
  if (failure.httpStatus != 0) {
    words += ", HTTP " + std::to_string(failure.httpStatus);
  }
  if (!failure.s3Code.empty()) {
    words += " " + failure.s3Code;
  }
  if (failure.httpStatus == 403) {
    // A HEAD's refusal has no body to name its reason.
    words += " (check the access key, the secret key and the user's rights on the bucket)";
  }
  if (failure.curlCode != CURLE_OK) {
    words +=
        ", curl " + std::to_string(static_cast<int>(failure.curlCode)) + " (" +
        (failure.curlMessage.empty() ? CurlFailureWords(failure.curlCode) : failure.curlMessage) +
        ")";
  }
  if (!failure.detail.empty()) {
    words += ": " + failure.detail;
  }
  if (failure.attempts > 1) {
    words += " (after " + std::to_string(failure.attempts) + " attempts)";
  }
  return words;
}

}  // namespace velmora
