#pragma once

#include <QProgressBar>
#include <cstdint>

#include "upload/upload_progress.h"

namespace velmora {

class StatusBar;

// A picture larger than this goes up slowly enough for a bar to say how far
// it is; smaller ones are done before a bar could be read.
inline constexpr std::int64_t kSendBarFrom = 1024 * 1024;
// The bar's thickness in pixels.
inline constexpr int kSendBarHeight = 2;

// A thin bar along the bottom edge inside the status pane, filling while a
// picture over kSendBarFrom goes up, hidden otherwise. It is drawn over the
// status bar as a child of it, so none of the designed controls moves or
// changes size, and it lies below the pane's text, which stays the design's.
class SendBar final : public QProgressBar {
  Q_OBJECT
 public:
  SendBar(StatusBar& bar, int paneIndex);

  // Shows how far the upload is, or hides the bar when the picture is no
  // larger than kSendBarFrom or its size is not known.
  void ShowProgress(const UploadProgress& progress);
  // The file's upload has ended, or the batch has.
  void Clear();

 private:
  void PlaceInPane();

  StatusBar& bar_;
  int paneIndex_;
};

}  // namespace velmora
