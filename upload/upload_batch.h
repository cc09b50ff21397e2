#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "http/send_progress.h"
#include "text/text.h"
#include "upload/custom_upload.h"
#include "upload/upload_outcome.h"
#include "upload/upload_progress.h"
#include "upload/upload_stop.h"

namespace velmora {

// Where a batch stands; each front end words it in its own language.
enum class BatchStage {
  Uploading,  // a file is being read and posted
  Done,       // every file has been handled, some perhaps failed
  Refused,    // a file was no picture: the batch stops there
};

// What a batch does to the outside world. The window carries each call out
// on its GUI thread and returns only when the change is complete.
class BatchView {
 public:
  virtual ~BatchView() = default;
  // The batch has reached `stage`; `failures` files of it have failed so far.
  virtual void ShowStage(BatchStage stage, int failures) = 0;
  // Tells the user that `path` is no picture; returns once dismissed.
  virtual void ShowNotPicture(const Text& path) = 0;
  // Lists one handled file in one step: its outcome (a link, or why it
  // failed) on top of the link list, its name and full path at the bottom
  // of the file list. A failed file is listed at the same places.
  virtual void AddUploaded(const UploadOutcome& outcome, const Text& name, const Text& path) = 0;
  // How far the current file's upload has gone; called from inside the
  // upload, throttled (kSendProgressInterval). A view that shows no
  // progress ignores it.
  virtual void ShowProgress(const UploadProgress&) {}
};

// Turns one picture into its link, telling what became of it
// (UploadWithOutcome in the program), telling `progress` how much of the
// bytes went out, and ending at once when `stillWanted` says no (a stopped
// batch). The picture carries its bytes and the item's file name, which a
// custom uploader puts in its request ({filename}) and a bucket's key takes
// its extension beside. The bytes are only lent: a file's are a mapping of
// it, so the uploader reads them during the call and keeps nothing.
// An uploader that needs only the bytes may be given as a callable taking
// ByteView in place of the picture.
class PictureUploader {
 public:
  using Call =
      std::function<UploadOutcome(const OutgoingPicture& picture, const SendProgress& progress,
                                  const StillWanted& stillWanted)>;
  using BytesCall = std::function<UploadOutcome(ByteView bytes, const SendProgress& progress,
                                                const StillWanted& stillWanted)>;

  PictureUploader() = default;
  PictureUploader(std::nullptr_t) {}
  PictureUploader(Call call) : call_(std::move(call)) {}
  PictureUploader(BytesCall call);
  template <typename F>
  requires(!std::same_as<std::remove_cvref_t<F>, PictureUploader> &&
           !std::same_as<std::remove_cvref_t<F>, Call> &&
           !std::same_as<std::remove_cvref_t<F>, BytesCall> &&
           std::is_invocable_r_v<UploadOutcome, F&, const OutgoingPicture&, const SendProgress&,
                                 const StillWanted&>) PictureUploader(F call)
      : call_(std::move(call)) {}
  template <typename F>
  requires(
      !std::same_as<std::remove_cvref_t<F>, PictureUploader> &&
      !std::same_as<std::remove_cvref_t<F>, Call> &&
      !std::same_as<std::remove_cvref_t<F>, BytesCall> &&
      !std::is_invocable_v<F&, const OutgoingPicture&, const SendProgress&, const StillWanted&> &&
      std::is_invocable_r_v<UploadOutcome, F&, ByteView, const SendProgress&, const StillWanted&>)
      PictureUploader(F call)
      : PictureUploader(BytesCall(std::move(call))) {}

  UploadOutcome operator()(const OutgoingPicture& picture, const SendProgress& progress,
                           const StillWanted& stillWanted) const {
    return call_(picture, progress, stillWanted);
  }
  explicit operator bool() const { return static_cast<bool>(call_); }

 private:
  Call call_;
};

// One thing a batch uploads: a file read by its path, or a picture that is
// already in memory (a pasted one), which has an empty path.
struct UploadItem {
  Text name;      // as the file list shows it
  Text path;      // the full path, byte for byte; empty for a picture in memory
  ByteSet bytes;  // the picture itself when in memory; unused otherwise
  bool inMemory = false;

  // A file; its name is the part of the path after the last "/".
  static UploadItem File(Text path);
  // A picture held in memory, listed as `name` with an empty path.
  static UploadItem Picture(Text name, ByteSet bytes);

  bool InMemory() const { return inMemory; }
  friend bool operator==(const UploadItem&, const UploadItem&) = default;
};

// Whether the name ends in .jpg, .jpeg, .bmp, .png, .gif or .webp, in any
// mix of ASCII letter case.
bool IsPictureName(const Text& path);

// The part after the last "/" (the whole path when it has none).
Text FileNameOf(const Text& path);

// Splits a dropped text at CR LF into the list of paths.
TextList SplitDroppedText(const Text& dropped);

// Reads one file and uploads it. A file that cannot be read is not posted:
// its outcome names the local cause. The uploader is lent a read-only
// mapping of the file (MapWholeFile; a small file is copied); a file cut
// short or rewritten under the upload is a failed upload (FileChanged),
// never a success. Nothing thrown below escapes: it
// becomes the file's failure. The outcome's size is the number of bytes read.
UploadOutcome UploadFile(const Text& path, const PictureUploader& upload,
                         const SendProgress& progress = {}, const StillWanted& stillWanted = {},
                         const Text& fileName = {});

// Uploads one item: a file as UploadFile does, a picture in memory as it
// is (its bytes are handed to the upload and released afterwards).
UploadOutcome UploadOneItem(UploadItem& item, const PictureUploader& upload,
                            const SendProgress& progress = {}, const StillWanted& stillWanted = {});

// What a batch does at an item that is no picture.
enum class NotPictureStep {
  EndBatch,  // the window: the batch is refused there (BatchStage::Refused)
  SkipItem,  // the command line: it is named (ShowNotPicture) and the rest go on
};

// Uploads the items in order; an item that is no picture (a file by its
// path's ending, a picture in memory by its name's) is told to the view and
// either ends the batch or is passed over, as `notPicture` says. A failed
// item is listed as failed and the batch goes on. The batch owns its items:
// the worker's own copy. With `stop`, the batch ends, without another word
// to the view, as soon as a stop is requested: before the next item, or in
// the middle of an upload, whose transfer then ends at its next look at the
// stop (within about a second) and is never listed.
void UploadItems(std::vector<UploadItem> items, BatchView& view, const PictureUploader& upload,
                 const std::shared_ptr<UploadStop>& stop = nullptr,
                 NotPictureStep notPicture = NotPictureStep::EndBatch);

// The same for a list of paths. `files` is the worker's own copy of the
// dropped list.
void UploadBatch(const TextList& files, BatchView& view, const PictureUploader& upload,
                 NotPictureStep notPicture = NotPictureStep::EndBatch);

}  // namespace velmora
