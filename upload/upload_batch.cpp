#include "upload/upload_batch.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>

#include "text/mapped_file.h"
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

UploadItem UploadItem::File(Text path) {
  UploadItem item;
  item.name = FileNameOf(path);
  item.path = std::move(path);
  return item;
}

UploadItem UploadItem::Picture(Text name, ByteSet bytes) {
  UploadItem item;
  item.name = std::move(name);
  item.bytes = std::move(bytes);
  item.inMemory = true;
  return item;
}

namespace {

// Runs `work`; nothing thrown in it escapes, it becomes the file's failure.
template <typename Work>
UploadOutcome Guarded(Work work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return LocalFailure(UploadFailure::FileTooLarge, "out of memory");
  } catch (const std::exception& error) {
    return LocalFailure(UploadFailure::Internal, error.what());
  } catch (...) {
    return LocalFailure(UploadFailure::Internal, "unknown exception");
  }
}

UploadOutcome GuardedUpload(ByteView bytes, const Text& fileName, const PictureUploader& upload,
                            const SendProgress& progress, const StillWanted& stillWanted) {
  return Guarded([&] {
    if (!upload) return LocalFailure(UploadFailure::Internal, "no uploader");
    UploadOutcome outcome = upload(OutgoingPicture{bytes, fileName}, progress, stillWanted);
    outcome.size = static_cast<std::int64_t>(bytes.size());
    return outcome;
  });
}

UploadOutcome ReadFailure(ReadProblem problem, int error) {
  return LocalFailure(FailureOfRead(problem), error != 0 ? std::strerror(error) : std::string());
}

// Posts the file straight from a mapping of it. Whatever the upload made
// of bytes the file no longer had (zeros past a cut, or bytes a writer was
// changing), they were not the picture: the upload failed, whatever the
// host answered.
UploadOutcome UploadMapped(const Text& path, const Text& fileName, const PictureUploader& upload,
                           const SendProgress& progress, const StillWanted& stillWanted) {
  FileMapping mapping = MapWholeFile(path);
  if (mapping.problem != ReadProblem::None) return ReadFailure(mapping.problem, mapping.error);
  UploadOutcome outcome =
      GuardedUpload(mapping.file.bytes(), fileName, upload, progress, stillWanted);
  if (mapping.file.Changed()) {
    const std::int64_t size = outcome.size;
    outcome = LocalFailure(UploadFailure::FileChanged, std::string());
    outcome.size = size;
  }
  return outcome;
}

}  // namespace

PictureUploader::PictureUploader(BytesCall call) {
  if (!call) return;
  call_ = [call = std::move(call)](const OutgoingPicture& picture, const SendProgress& progress,
                                   const StillWanted& stillWanted) {
    return call(picture.bytes, progress, stillWanted);
  };
}

UploadOutcome UploadFile(const Text& path, const PictureUploader& upload,
                         const SendProgress& progress, const StillWanted& stillWanted,
                         const Text& fileName) {
  const Text name = fileName.empty() ? FileNameOf(path) : fileName;
  return Guarded([&] { return UploadMapped(path, name, upload, progress, stillWanted); });
}

UploadOutcome UploadOneItem(UploadItem& item, const PictureUploader& upload,
                            const SendProgress& progress, const StillWanted& stillWanted) {
  if (!item.InMemory()) return UploadFile(item.path, upload, progress, stillWanted, item.name);
  const ByteSet bytes = std::move(item.bytes);
  item.bytes = ByteSet();
  return GuardedUpload(ByteView(bytes), item.name, upload, progress, stillWanted);
}

namespace {

// Uploads `item`, telling the view how much of it went out; none when the
// batch was stopped before or during the upload, which then ends at its
// next look at the stop (about a second at most) on this same thread.
std::optional<UploadOutcome> UploadHeeding(UploadItem item, BatchView& view, int index, int count,
                                           const PictureUploader& upload,
                                           const std::shared_ptr<UploadStop>& stop) {
  const auto started = std::chrono::steady_clock::now();
  const SendProgress progress = [&view, index, count, started](std::int64_t sent,
                                                               std::int64_t total) {
    view.ShowProgress({index, count, sent, total,
                       std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started)});
  };
  if (!stop) return UploadOneItem(item, upload, progress);
  const StillWanted stillWanted = [&stop] { return !stop->Requested(); };
  UploadOutcome outcome = UploadOneItem(item, upload, progress, stillWanted);
  // A stopped batch lists nothing more: its outcome, failed or not, goes.
  if (stop->Requested()) return std::nullopt;
  return outcome;
}

}  // namespace

void UploadItems(std::vector<UploadItem> items, BatchView& view, const PictureUploader& upload,
                 const std::shared_ptr<UploadStop>& stop, NotPictureStep notPicture) {
  int failures = 0;
  const int count = static_cast<int>(items.size());
  for (int index = 1; index <= count; ++index) {
    if (stop && stop->Requested()) return;
    UploadItem& item = items[static_cast<std::size_t>(index - 1)];
    const Text& tested = item.InMemory() ? item.name : item.path;
    if (!IsPictureName(tested)) {
      if (notPicture == NotPictureStep::SkipItem) {
        view.ShowNotPicture(tested);
        continue;
      }
      // The status says so before the box opens: no upload runs any more.
      view.ShowStage(BatchStage::Refused, failures);
      view.ShowNotPicture(tested);
      return;
    }
    view.ShowStage(BatchStage::Uploading, failures);
    const Text name = item.name, path = item.path;
    // The picture's bytes go with the upload and are released before the
    // rows are added.
    const std::optional<UploadOutcome> outcome =
        UploadHeeding(std::move(item), view, index, count, upload, stop);
    if (!outcome) return;
    if (outcome->failed()) ++failures;
    view.AddUploaded(*outcome, name, path);
  }
  view.ShowStage(BatchStage::Done, failures);
}

void UploadBatch(const TextList& files, BatchView& view, const PictureUploader& upload,
                 NotPictureStep notPicture) {
  std::vector<UploadItem> items;
  items.reserve(files.size());
  for (const Text& path : files) items.push_back(UploadItem::File(path));
  UploadItems(std::move(items), view, upload, nullptr, notPicture);
}

}  // namespace velmora
