#pragma once

#include <functional>

#include "text/text.h"

namespace velmora {

// Texts the batch shows to the user.
inline constexpr const char* kStatusWaiting = "状态：等待上传";
inline constexpr const char* kStatusUploading = "状态：正在上传...";
inline constexpr const char* kStatusDone = "状态：上传完成";
inline constexpr const char* kNotPictureMessage = "您拖入的不是图片！";
inline constexpr const char* kNotPictureTitle = "信息：";

// What a batch does to the outside world. The window carries each call out
// on its GUI thread and returns only when the change is complete.
class BatchView {
 public:
  virtual ~BatchView() = default;
  // Replaces the status pane's text.
  virtual void ShowStatus(const Text& status) = 0;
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
