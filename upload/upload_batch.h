#pragma once

#include <functional>

#include "text/text.h"
#include "upload/upload_outcome.h"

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
};

// Turns one picture's bytes into its link, telling what became of it
// (UploadWithOutcome in the program).
using PictureUploader = std::function<UploadOutcome(ByteSet&)>;

// Whether the name ends in .jpg, .jpeg, .bmp, .png, .gif or .webp, in any
// mix of ASCII letter case.
bool IsPictureName(const Text& path);

// The part after the last "/" (the whole path when it has none).
Text FileNameOf(const Text& path);

// Splits a dropped text at CR LF into the list of paths.
TextList SplitDroppedText(const Text& dropped);

// Reads one file and uploads it. A file that cannot be read is not posted:
// its outcome names the local cause. Nothing thrown below escapes: it
// becomes the file's failure.
UploadOutcome UploadFile(const Text& path, const PictureUploader& upload);

// Uploads the files in order; stops at the first one that is no picture.
// A failed file is listed as failed and the batch goes on. `files` is the
// worker's own copy of the dropped list.
void UploadBatch(const TextList& files, BatchView& view, const PictureUploader& upload);

}  // namespace velmora
