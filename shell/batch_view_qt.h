#pragma once

#include <atomic>
#include <functional>

#include <QPointer>

#include "upload/upload_batch.h"

namespace velmora {

class MainWindow;

// The window as the upload workers see it. Every change is carried out on
// the GUI thread and is complete before the worker's call returns. Once the
// window has closed, changes are dropped and the worker is left to end with
// the process.
class WindowBatchView final : public BatchView {
 public:
  explicit WindowBatchView(MainWindow& window);

  void ShowStage(BatchStage stage, int failures) override;
  void ShowNotPicture(const Text& path) override;
  void AddUploaded(const UploadOutcome& outcome, const Text& name, const Text& path) override;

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
