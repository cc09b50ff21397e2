#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "shell/link_format_menu.h"
#include "upload/upload_batch.h"

namespace velmora {

class WindowBatchView;

// How one worker's batch reaches the window: the window's own view, plus
// what belongs to this batch alone: how many of its files became links (for
// the notification at its end) and their links (for the clipboard at its
// end), the record another try replaces, and the
// bytes of a picture from memory, kept with its record when it fails.
class BatchRun final : public BatchView {
 public:
  struct Options {
    std::optional<std::uint64_t> replaces;  // another try: the record to replace
    std::optional<ByteSet> pastedBytes;     // a batch of one picture from memory
    bool captured = false;                  // a screenshot: its link goes to the clipboard
  };

  BatchRun(std::shared_ptr<WindowBatchView> window, Options options);

  void ShowStage(BatchStage stage, int failures) override;
  void ShowNotPicture(const Text& path) override;
  void AddUploaded(const UploadOutcome& outcome, const Text& name, const Text& path) override;
  void ShowProgress(const UploadProgress& progress) override;

 private:
  std::shared_ptr<WindowBatchView> window_;
  Options options_;
  int uploaded_ = 0;
  std::vector<LinkAndFile> links_;
};

}  // namespace velmora
