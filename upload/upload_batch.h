#pragma once

#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "http/send_progress.h"
#include "text/text.h"
#include "upload/upload_outcome.h"
#include "upload/upload_progress.h"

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

class PictureUploader;

// What PictureUploader takes: callables of any of these kinds, but not
// another PictureUploader, which is copied as it is. One that takes the
// bytes as a ByteView is lent them (a file's are then a mapping of it);
// one that takes a ByteSet& is given a byte set of its own.
template <typename F>
concept UploadsLentWithProgress =
    !std::is_same_v<F, PictureUploader> &&
    std::is_invocable_r_v<UploadOutcome, F&, ByteView, const SendProgress&>;
template <typename F>
concept UploadsLentOnly = !std::is_same_v<F, PictureUploader> && !UploadsLentWithProgress<F> &&
                          std::is_invocable_r_v<UploadOutcome, F&, ByteView>;
template <typename F>
concept UploadsWithProgress =
    !std::is_same_v<F, PictureUploader> && !UploadsLentWithProgress<F> && !UploadsLentOnly<F> &&
    std::is_invocable_r_v<UploadOutcome, F&, ByteSet&, const SendProgress&>;
template <typename F>
concept UploadsBytesOnly =
    !std::is_same_v<F, PictureUploader> && !UploadsLentWithProgress<F> && !UploadsLentOnly<F> &&
    !UploadsWithProgress<F> && std::is_invocable_r_v<UploadOutcome, F&, ByteSet&>;

// Turns one picture's bytes into its link, telling what became of it
// (UploadWithOutcome in the program), and telling `progress` how much of
// the bytes went out. An uploader that reports no progress can be given as
// a callable that takes the bytes alone.
class PictureUploader final {
 public:
  using Upload = std::function<UploadOutcome(ByteSet&, const SendProgress&)>;
  using LentUpload = std::function<UploadOutcome(ByteView, const SendProgress&)>;

  PictureUploader() = default;
  template <UploadsLentWithProgress F>
  PictureUploader(F upload) {
    if (IsEmpty(upload)) return;
    lent_ = std::move(upload);
  }
  template <UploadsLentOnly F>
  PictureUploader(F upload) {
    if (IsEmpty(upload)) return;
    lent_ = [upload = std::move(upload)](ByteView bytes, const SendProgress&) mutable {
      return upload(bytes);
    };
  }
  template <UploadsWithProgress F>
  PictureUploader(F upload) : upload_(std::move(upload)) {}
  template <UploadsBytesOnly F>
  PictureUploader(F upload) {
    if (IsEmpty(upload)) return;
    upload_ = [upload = std::move(upload)](ByteSet& bytes, const SendProgress&) mutable {
      return upload(bytes);
    };
  }

  // A picture the caller owns: lent as it is, or handed over as it is.
  UploadOutcome operator()(ByteSet& bytes, const SendProgress& progress = {}) const {
    return lent_ ? lent_(ByteView(bytes), progress) : upload_(bytes, progress);
  }
  // Bytes only lent: an uploader that wants a byte set of its own gets a
  // copy.
  UploadOutcome operator()(ByteView bytes, const SendProgress& progress = {}) const {
    if (lent_) return lent_(bytes, progress);
    ByteSet copy(bytes.begin(), bytes.end());
    return upload_(copy, progress);
  }
  explicit operator bool() const { return lent_ || upload_; }
  // Whether the uploader only reads the bytes it is lent; then a file need
  // not be copied into memory for it.
  bool TakesLentBytes() const { return static_cast<bool>(lent_); }

 private:
  template <typename F>
  struct IsFunction : std::false_type {};
  template <typename Signature>
  struct IsFunction<std::function<Signature>> : std::true_type {};

  // An empty function or null pointer stays an empty uploader; a lambda
  // is never empty.
  template <typename F>
  static bool IsEmpty(const F& upload) {
    if constexpr (std::is_pointer_v<F> || IsFunction<F>::value) {
      return !upload;
    } else {
      return false;
    }
  }

  LentUpload lent_;
  Upload upload_;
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
// its outcome names the local cause. An uploader that takes lent bytes is
// lent a read-only mapping of the file (MapWholeFile; a small file is
// copied); a file cut short or rewritten under the upload is then a failed
// upload (FileChanged), never a success. Nothing thrown below escapes: it
// becomes the file's failure. The outcome's size is the number of bytes read.
UploadOutcome UploadFile(const Text& path, const PictureUploader& upload,
                         const SendProgress& progress = {});

// Uploads one item: a file as UploadFile does, a picture in memory as it
// is (its bytes are handed to the upload and released afterwards).
UploadOutcome UploadOneItem(UploadItem& item, const PictureUploader& upload,
                            const SendProgress& progress = {});

// Uploads the items in order; stops at the first one that is no picture (a
// file by its path's ending, a picture in memory by its name's). A failed
// item is listed as failed and the batch goes on. The batch owns its items:
// the worker's own copy.
void UploadItems(std::vector<UploadItem> items, BatchView& view, const PictureUploader& upload);

// The same for a list of paths. `files` is the worker's own copy of the
// dropped list.
void UploadBatch(const TextList& files, BatchView& view, const PictureUploader& upload);

}  // namespace velmora
