#pragma once

#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

#include "shell/listed_file.h"
#include "upload/upload_batch.h"

namespace velmora {

class MainWindow;

// The window as the upload workers see it. Every change is carried out on
// the GUI thread and is complete before the worker's call returns, except
// progress, which is only shown and must not hold up the upload. Once the
// window has closed, changes are dropped and the worker is left to end with
// the process. Shared by the window and its workers (hence shared_ptr).
class WindowBatchView final : public BatchView,
                              public std::enable_shared_from_this<WindowBatchView> {
 public:
  explicit WindowBatchView(MainWindow& window);

  void ShowStage(BatchStage stage, int failures) override;
  void ShowNotPicture(const Text& path) override;
  void AddUploaded(const UploadOutcome& outcome, const Text& name, const Text& path) override;
  // Queued, not waited for: the status pane's tip is updated when the GUI
  // thread gets to it, and the upload goes on meanwhile.
  void ShowProgress(const UploadProgress& progress) override;

  // Lists a handled file with what the window keeps of it, or replaces the
  // rows of an earlier try.
  void AddListed(const UploadOutcome& outcome, ListedFile file);
  // A batch has ended with `uploaded` links and `failed` failures.
  void EndBatch(int uploaded, int failed);
  // The history cannot be used; `reason` says why.
  void ShowHistoryProblem(const Text& reason);

  // GUI thread, when the window closes: nothing reaches it any more.
  void Close();
  // Book-keeping of the workers that use this view.
  void WorkerStarted();
  void WorkerEnded();
  // Whether any worker was started during the window's life.
  bool AnyWorkerStarted() const;
  int RunningWorkers() const;

 private:
  // Runs `change` on the GUI thread and waits for it; false when the window
  // is gone or closing and nothing ran.
  bool RunOnGui(std::function<void(MainWindow&)> change);

  QPointer<MainWindow> window_;  // read on the GUI thread only
  std::atomic<bool> closing_{false};
  std::atomic<bool> anyStarted_{false};
  std::atomic<int> running_{0};
};

}  // namespace velmora
