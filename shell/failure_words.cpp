#include "shell/failure_words.h"

#include <string>

#include "shell/window_design.h"
#include "upload/upload_image.h"

namespace velmora {

namespace {

const char* StatusMeaning(long status) {
  for (const design::StatusMeaning& known : design::kStatusMeanings) {
    if (known.status == status) return known.meaning;
  }
  if (status >= 400 && status < 500) return design::kStatusClientError;
  if (status >= 500 && status < 600) return design::kStatusServerError;
  return design::kStatusOther;
}

Text HttpCause(long status, const char* meaning) {
  return Text(design::kCauseHttp) + Text(std::to_string(status)) + " " + meaning;
}

Text Cause(const UploadOutcome& outcome) {
  switch (outcome.failure) {
    case UploadFailure::None:
      break;
    case UploadFailure::FileMissing:
      return design::kCauseFileMissing;
    case UploadFailure::FileNoPermission:
      return design::kCauseFileNoPermission;
    case UploadFailure::FileNotRegular:
      return design::kCauseFileNotRegular;
    case UploadFailure::FileLocked:
      return design::kCauseFileLocked;
    case UploadFailure::FileTooLarge:
      return design::kCauseFileTooLarge;
    case UploadFailure::FileUnreadable:
      return design::kCauseFileUnreadable;
    case UploadFailure::FileChanged:
      return design::kCauseFileChanged;
    case UploadFailure::MetadataNotRemoved:
      return design::kCauseMetadataNotRemoved;
    case UploadFailure::ConnectionRefused:
      return design::kCauseConnectionRefused;
    case UploadFailure::CannotConnect:
      return design::kCauseCannotConnect;
    case UploadFailure::HostNotFound:
      return design::kCauseHostNotFound;
    case UploadFailure::TimedOut:
      return design::kCauseTimedOut;
    case UploadFailure::SecureConnection:
      return design::kCauseSecureConnection;
    case UploadFailure::ConnectionLost:
      return design::kCauseConnectionLost;
    case UploadFailure::ReplyTooLarge:
      return design::kCauseReplyTooLarge;
    case UploadFailure::TransferFailed:
      return design::kCauseTransferFailed;
    case UploadFailure::Redirected:
      return HttpCause(outcome.status, design::kCauseRedirected);
    case UploadFailure::HttpStatus:
      return HttpCause(outcome.status, StatusMeaning(outcome.status));
    case UploadFailure::NoIdentifier:
      return design::kCauseNoIdentifier;
    case UploadFailure::IdentifierIsDots:
      return design::kCauseIdentifierIsDots;
    case UploadFailure::IdentifierTooLong:
      return Text(design::kCauseIdentifierTooLongBefore) +
             Text(std::to_string(kMaxIdentifierBytes)) + design::kCauseIdentifierTooLongAfter;
    case UploadFailure::Internal:
      return design::kCauseInternal;
  }
  return design::kCauseInternal;
}

}  // namespace

Text FailureCause(const UploadOutcome& outcome) { return Cause(outcome); }

Text FailedRowText(const UploadOutcome& outcome) {
  return Text(design::kUploadFailedText) + Cause(outcome);
}

Text StatusText(BatchStage stage, int failures) {
  switch (stage) {
    case BatchStage::Uploading:
      return design::kStatusUploading;
    case BatchStage::Refused:
      return design::kStatusAborted;
    case BatchStage::Done:
      break;
  }
  if (failures == 0) return design::kStatusDone;
  return Text(design::kStatusDoneFailedBefore) + Text(std::to_string(failures)) +
         design::kStatusDoneFailedAfter;
}

}  // namespace velmora
