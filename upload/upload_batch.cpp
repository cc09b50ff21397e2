#include "upload/upload_batch.h"

#include "text/read_file.h"
#include "text/text_ops.h"

namespace velmora {

bool IsPictureName(const Text& path) {
  for (const char* ending : {".jpg", ".bmp", ".png", ".gif", ".webp"}) {
    if (EndsWith(path, ending)) return true;
  }
  return false;
}

Text FileNameOf(const Text& path) {
  const TextIndex separator = FindLast(path, "/");
  return separator == -1 ? path : Right(path, Length(path) - separator);
}

TextList SplitDroppedText(const Text& dropped) { return Split(dropped, "\r\n"); }

void UploadBatch(const TextList& files, BatchView& view, const PictureUploader& upload) {
  for (const Text& path : files) {
    if (!IsPictureName(path)) {
      view.ShowNotPicture(path);
      return;
    }
    view.ShowStage(BatchStage::Uploading);
    Text link;
    {
      ByteSet bytes = ReadFile(path);
      link = upload(bytes);
    }  // the picture's bytes are released before the rows are added
    view.AddUploaded(link, FileNameOf(path), path);
  }
  view.ShowStage(BatchStage::Done);
}

}  // namespace velmora
