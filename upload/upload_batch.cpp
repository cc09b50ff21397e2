#include "upload/upload_batch.h"

#include <cstring>
#include <exception>
#include <new>

#include "text/read_file.h"
#include "text/text_ops.h"

namespace velmora {

namespace {

UploadFailure FailureOfRead(ReadProblem problem) {
  switch (problem) {
    case ReadProblem::None:
      return UploadFailure::None;
    case ReadProblem::NoName:
    case ReadProblem::Missing:
      return UploadFailure::FileMissing;
    case ReadProblem::NoPermission:
      return UploadFailure::FileNoPermission;
    case ReadProblem::NotRegular:
      return UploadFailure::FileNotRegular;
    case ReadProblem::Locked:
      return UploadFailure::FileLocked;
    case ReadProblem::TooLarge:
      return UploadFailure::FileTooLarge;
    case ReadProblem::ReadError:
      break;
  }
  return UploadFailure::FileUnreadable;
}

UploadOutcome LocalFailure(UploadFailure failure, std::string detail) {
  UploadOutcome outcome;
  outcome.failure = failure;
  outcome.detail = std::move(detail);
  return outcome;
}

}  // namespace

bool IsPictureName(const Text& path) {
  const Text lowered = LowerCase(path);
  for (const char* ending : {".jpg", ".jpeg", ".bmp", ".png", ".gif", ".webp"}) {
    if (EndsWith(lowered, ending)) return true;
  }
  return false;
}

Text FileNameOf(const Text& path) {
  const TextIndex separator = FindLast(path, "/");
  return separator == -1 ? path : Right(path, Length(path) - separator);
}

TextList SplitDroppedText(const Text& dropped) { return Split(dropped, "\r\n"); }

UploadOutcome UploadFile(const Text& path, const PictureUploader& upload) {
  try {
    FileRead read = ReadWholeFile(path);
    if (read.problem != ReadProblem::None) {
      return LocalFailure(FailureOfRead(read.problem),
                          read.error != 0 ? std::strerror(read.error) : std::string());
    }
    return upload(read.bytes);
  } catch (const std::bad_alloc&) {
    return LocalFailure(UploadFailure::FileTooLarge, "out of memory");
  } catch (const std::exception& error) {
    return LocalFailure(UploadFailure::Internal, error.what());
  } catch (...) {
    return LocalFailure(UploadFailure::Internal, "unknown exception");
  }
}

void UploadBatch(const TextList& files, BatchView& view, const PictureUploader& upload) {
  int failures = 0;
  for (const Text& path : files) {
    if (!IsPictureName(path)) {
      // The status says so before the box opens: no upload runs any more.
      view.ShowStage(BatchStage::Refused, failures);
      view.ShowNotPicture(path);
      return;
    }
    view.ShowStage(BatchStage::Uploading, failures);
    // The picture's bytes are released before the rows are added.
    const UploadOutcome outcome = UploadFile(path, upload);
    if (outcome.failed()) ++failures;
    view.AddUploaded(outcome, FileNameOf(path), path);
  }
  view.ShowStage(BatchStage::Done, failures);
}

}  // namespace velmora
