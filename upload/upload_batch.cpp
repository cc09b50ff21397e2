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

UploadOutcome GuardedUpload(ByteView bytes, const PictureUploader& upload,
                            const SendProgress& progress) {
  return Guarded([&] {
    if (!upload) return LocalFailure(UploadFailure::Internal, "no uploader");
    UploadOutcome outcome = upload(bytes, progress);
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
UploadOutcome UploadMapped(const Text& path, const PictureUploader& upload,
                           const SendProgress& progress) {
  FileMapping mapping = MapWholeFile(path);
  if (mapping.problem != ReadProblem::None) return ReadFailure(mapping.problem, mapping.error);
  UploadOutcome outcome = GuardedUpload(mapping.file.bytes(), upload, progress);
  if (mapping.file.Changed()) {
    const std::int64_t size = outcome.size;
    outcome = LocalFailure(UploadFailure::FileChanged, std::string());
    outcome.size = size;
  }
  return outcome;
}

}  // namespace

UploadOutcome UploadFile(const Text& path, const PictureUploader& upload,
                         const SendProgress& progress) {
  return Guarded([&] { return UploadMapped(path, upload, progress); });
}

UploadOutcome UploadOneItem(UploadItem& item, const PictureUploader& upload,
                            const SendProgress& progress) {
  if (!item.InMemory()) return UploadFile(item.path, upload, progress);
  const ByteSet bytes = std::move(item.bytes);
  item.bytes = ByteSet();
  return GuardedUpload(ByteView(bytes), upload, progress);
}

namespace {

// Passes an upload's progress on to the batch's view until Cut(): an
// abandoned upload runs on after its batch and its view have gone.
class ProgressRelay final {
 public:
  ProgressRelay(BatchView& view, int index, int count)
      : view_(&view), index_(index), count_(count), started_(std::chrono::steady_clock::now()) {}

  void Tell(std::int64_t sent, std::int64_t total) {
    const UploadProgress progress{index_, count_, sent, total,
                                  std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - started_)};
    std::lock_guard lock(mutex_);
    if (view_ != nullptr) view_->ShowProgress(progress);
  }
  void Cut() {
    std::lock_guard lock(mutex_);
    view_ = nullptr;
  }

 private:
  std::mutex mutex_;
  BatchView* view_;
  const int index_, count_;
  const std::chrono::steady_clock::time_point started_;
};

// Uploads `item`, on a thread of its own when there is a stop to heed;
// none when the upload was abandoned.
std::optional<UploadOutcome> UploadHeeding(UploadItem item, BatchView& view, int index, int count,
                                           const PictureUploader& upload,
                                           const std::shared_ptr<UploadStop>& stop) {
  const auto relay = std::make_shared<ProgressRelay>(view, index, count);
  const SendProgress progress = [relay](std::int64_t sent, std::int64_t total) {
    relay->Tell(sent, total);
  };
  if (!stop) return UploadOneItem(item, upload, progress);
  std::optional<UploadOutcome> outcome =
      stop->Await([item = std::move(item), upload, progress]() mutable {
        return UploadOneItem(item, upload, progress);
      });
  relay->Cut();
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
