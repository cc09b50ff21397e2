#pragma once

#include <QPointer>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/link_format_menu.h"
#include "upload/upload_batch.h"

namespace velmora {

class MainWindow;

// The window as its worker sees it. Every change is carried out on the GUI
// thread and is complete before the worker's call returns, except
// progress, which is only shown and must not hold up the upload. Once the
// window has closed, changes are dropped and every wait of the worker ends
// at once, so that the window can join it. Shared by the window and the
// batches (hence shared_ptr), which may outlive the window.
class WindowBatchView final : public BatchView,
                              public std::enable_shared_from_this<WindowBatchView> {
 public:
  explicit WindowBatchView(MainWindow& window);

  void ShowStage(BatchStage stage, int failures) override;
  // The end of another try of listed files: the status tells how many
  // listed files are still failures, not only this batch's.
  void ShowRetriesDone();
  // Waits until the box is dismissed or the window closes.
  void ShowNotPicture(const Text& path) override;
  void AddUploaded(const UploadOutcome& outcome, const Text& name, const Text& path) override;
  // Queued, not waited for: the status pane's tip is updated when the GUI
  // thread gets to it, and the upload goes on meanwhile.
  void ShowProgress(const UploadProgress& progress) override;

  // Adds a handled file to the window's records, or gives the outcome of
  // another try to the record numbered `replaces`; `pastedBytes` are kept
  // with a failed picture from memory.
  void AddRecord(const UploadOutcome& outcome, const Text& name, const Text& path,
                 std::optional<std::uint64_t> replaces, std::optional<ByteSet> pastedBytes);
  // A batch has ended with these links, in the order it handled their files.
  void CopyBatchLinks(std::vector<LinkAndFile> links);
  // A batch has ended with `uploaded` links and `failed` failures.
  void EndBatch(int uploaded, int failed);
  // A screenshot went up as `link`.
  void CaptureUploaded(const Text& link);
  // The history cannot be used; `reason` says why.
  // `kept`: the records wait beside it and go in later.
  void ShowHistoryProblem(const Text& reason, bool kept = false);

  // GUI thread, when the window closes: nothing reaches it any more, and
  // the worker's waits end.
  void Close();

 private:
  // Runs `change` on the GUI thread and waits for it; false when the window
  // is gone or closing and nothing ran.
  bool RunOnGui(std::function<void(MainWindow&)> change);
  bool Closing() const;

  QPointer<MainWindow> window_;  // read on the GUI thread only
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool closing_ = false;
};

}  // namespace velmora
