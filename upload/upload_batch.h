#pragma once

#include <functional>

#include "text/text.h"

namespace velmora {

// Where a batch stands; each front end words it in its own language.
enum class BatchStage {
  Uploading,  // a file is being read and posted
  Done,       // every file has been handled
};

// What a batch does to the outside world. The window carries each call out
// on its GUI thread and returns only when the change is complete.
class BatchView {
 public:
  virtual ~BatchView() = default;
  // The batch has reached `stage`.
  virtual void ShowStage(BatchStage stage) = 0;
  // Tells the user that `path` is no picture; returns once dismissed.
  virtual void ShowNotPicture(const Text& path) = 0;
  // Lists one uploaded file: its link on top of the link list, its name and
  // full path at the bottom of the file list, in one step.
  virtual void AddUploaded(const Text& link, const Text& name, const Text& path) = 0;
};

// Turns one picture's bytes into its link (UploadImage in the program).
using PictureUploader = std::function<Text(ByteSet&)>;

// Whether the name ends in .jpg, .bmp, .png, .gif or .webp, exactly.
bool IsPictureName(const Text& path);

// The part after the last "/" (the whole path when it has none).
Text FileNameOf(const Text& path);

// Splits a dropped text at CR LF into the list of paths.
TextList SplitDroppedText(const Text& dropped);

// Uploads the files in order; stops at the first one that is no picture.
// `files` is the worker's own copy of the dropped list.
void UploadBatch(const TextList& files, BatchView& view, const PictureUploader& upload);

}  // namespace velmora
