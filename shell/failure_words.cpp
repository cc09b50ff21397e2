#include "shell/failure_words.h"

#include <string>

#include "shell/translated.h"
#include "shell/window_design.h"
#include "upload/upload_image.h"

namespace velmora {

namespace {

Text StatusMeaning(long status) {
  for (const design::StatusMeaning& known : design::kStatusMeanings) {
    if (known.status == status) return TrText(known.meaning);
  }
  if (status >= 400 && status < 500) return TrText(design::kStatusClientError);
  if (status >= 500 && status < 600) return TrText(design::kStatusServerError);
  return TrText(design::kStatusOther);
}

Text HttpCause(long status, const Text& meaning) {
  return Text(design::kCauseHttp) + Text(std::to_string(status)) + " " + meaning;
}

Text Cause(const UploadOutcome& outcome) {
  switch (outcome.failure) {
    case UploadFailure::None:
      break;
    case UploadFailure::FileMissing:
      return TrText(design::kCauseFileMissing);
    case UploadFailure::FileNoPermission:
      return TrText(design::kCauseFileNoPermission);
    case UploadFailure::FileNotRegular:
      return TrText(design::kCauseFileNotRegular);
    case UploadFailure::FileLocked:
      return TrText(design::kCauseFileLocked);
    case UploadFailure::FileTooLarge:
      return TrText(design::kCauseFileTooLarge);
    case UploadFailure::FileUnreadable:
      return TrText(design::kCauseFileUnreadable);
    case UploadFailure::FileChanged:
      return TrText(design::kCauseFileChanged);
    case UploadFailure::MetadataNotRemoved:
      return TrText(design::kCauseMetadataNotRemoved);
    case UploadFailure::ConnectionRefused:
      return TrText(design::kCauseConnectionRefused);
    case UploadFailure::CannotConnect:
      return TrText(design::kCauseCannotConnect);
    case UploadFailure::HostNotFound:
      return TrText(design::kCauseHostNotFound);
    case UploadFailure::TimedOut:
      return TrText(design::kCauseTimedOut);
    case UploadFailure::SecureConnection:
      return TrText(design::kCauseSecureConnection);
    case UploadFailure::ConnectionLost:
      return TrText(design::kCauseConnectionLost);
    case UploadFailure::ReplyTooLarge:
      return TrText(design::kCauseReplyTooLarge);
    case UploadFailure::TransferFailed:
      return TrText(design::kCauseTransferFailed);
    case UploadFailure::Redirected:
      return HttpCause(outcome.status, TrText(design::kCauseRedirected));
    case UploadFailure::HttpStatus:
      return HttpCause(outcome.status, StatusMeaning(outcome.status));
    case UploadFailure::NoIdentifier:
      return TrText(design::kCauseNoIdentifier);
    case UploadFailure::IdentifierIsDots:
      return TrText(design::kCauseIdentifierIsDots);
    case UploadFailure::IdentifierTooLong:
      return TrText(design::kCauseIdentifierTooLongBefore) +
             Text(std::to_string(kMaxIdentifierBytes)) +
             TrText(design::kCauseIdentifierTooLongAfter);
    case UploadFailure::Internal:
      return TrText(design::kCauseInternal);
  }
  return TrText(design::kCauseInternal);
}

}  // namespace

Text FailureCause(const UploadOutcome& outcome) { return Cause(outcome); }

Text FailedRowText(const UploadOutcome& outcome) {
  return TrText(design::kUploadFailedText) + Cause(outcome);
}

Text StatusText(BatchStage stage, int failures) {
  switch (stage) {
    case BatchStage::Uploading:
      return TrText(design::kStatusUploading);
    case BatchStage::Refused:
      return TrText(design::kStatusAborted);
    case BatchStage::Done:
      break;
  }
  if (failures == 0) return TrText(design::kStatusDone);
  return TrText(design::kStatusDoneFailedBefore) + Text(std::to_string(failures)) +
         TrText(design::kStatusDoneFailedAfter);
}

TextList StatusWordings(BatchStage stage, int failures) {
  if (stage != BatchStage::Done || failures == 0) return {StatusText(stage, failures)};
  TextList wordings;
  for (const char* shorter : design::kStatusDoneFailedShorter) {
    wordings.push_back(FromQString(Tr(shorter).arg(failures)));
  }
  return wordings;
}

}  // namespace velmora
