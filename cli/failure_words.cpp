#include "cli/failure_words.h"

#include "upload/upload_image.h"

namespace velmora {

namespace {

// What an HTTP status means to someone who did not write the host.
const char* StatusMeaning(long status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      break;
  }
  if (status >= 300 && status < 400) return "a redirect";
  if (status >= 400 && status < 500) return "the request was refused";
  if (status >= 500 && status < 600) return "the host failed";
  return "not a success";
}

std::string Cause(const UploadOutcome& outcome) {
  const std::string status = std::to_string(outcome.status);
  switch (outcome.failure) {
    case UploadFailure::None:
      return "no failure";
    case UploadFailure::FileMissing:
      return "the file does not exist";
    case UploadFailure::FileNoPermission:
      return "no permission to read the file";
    case UploadFailure::FileNotRegular:
      return "not a regular file (a folder, FIFO or device)";
    case UploadFailure::FileLocked:
      return "the file is locked by another program";
    case UploadFailure::FileTooLarge:
      return "the file is too large to hold in memory";
    case UploadFailure::FileUnreadable:
      return "the file cannot be read";
    case UploadFailure::FileChanged:
      return "the file changed while it was being uploaded";
    case UploadFailure::MetadataNotRemoved:
      return "its metadata cannot be removed, so it was not uploaded";
    case UploadFailure::ConnectionRefused:
      return "connection refused";
    case UploadFailure::CannotConnect:
      return "the host cannot be reached";
    case UploadFailure::HostNotFound:
      return "host not found";
    case UploadFailure::TimedOut:
      return "timed out";
    case UploadFailure::SecureConnection:
      return "secure connection failed";
    case UploadFailure::ConnectionLost:
      return "the connection broke before the reply was whole";
    case UploadFailure::ReplyTooLarge:
      return "the host's reply is too large";
    case UploadFailure::TransferFailed:
      return "the transfer failed";
    case UploadFailure::Redirected:
      return "the host answered HTTP " + status + " (a redirect, not followed)";
    case UploadFailure::HttpStatus:
      return "the host answered HTTP " + status + " (" + StatusMeaning(outcome.status) + ")";
    case UploadFailure::NoIdentifier:
      return "the host's reply held no usable picture identifier";
    case UploadFailure::IdentifierIsDots:
      return "the host's picture identifier is . or .., which names a folder, not a picture";
    case UploadFailure::IdentifierTooLong:
      return "the host's picture identifier is longer than " + std::to_string(kMaxIdentifierBytes) +
             " bytes";
    case UploadFailure::Internal:
      return "internal error";
  }
  return "unknown failure";
}

}  // namespace

std::string DescribeFailure(const UploadOutcome& outcome) {
  std::string words = Cause(outcome);
  if (!outcome.detail.empty()) words += " (" + outcome.detail + ")";
  return words;
}

}  // namespace velmora
