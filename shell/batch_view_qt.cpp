#include "shell/batch_view_qt.h"

#include <QCoreApplication>
#include <future>
#include <memory>

#include "shell/failure_words.h"
#include "shell/main_window.h"
#include "shell/not_picture_box.h"
#include "shell/progress_text.h"

namespace velmora {

WindowBatchView::WindowBatchView(MainWindow& window) : window_(&window) {}

bool WindowBatchView::RunOnGui(std::function<void(MainWindow&)> change) {
  if (closing_) return false;
  // The application object outlives every window, and Qt drops a queued
  // call whose context is gone, releasing the waiting worker; the window
  // itself is checked on the GUI thread, where it could have closed since.
  auto ran = std::make_shared<bool>(false);
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this, change = std::move(change), ran] {
        if (closing_ || !window_) return;
        change(*window_);
        *ran = true;
      },
      Qt::BlockingQueuedConnection);
  return *ran;
}

void WindowBatchView::ShowStage(BatchStage stage, int failures) {
  RunOnGui([status = StatusText(stage, failures)](MainWindow& window) {
    window.ShowStatusText(status);
  });
}

void WindowBatchView::AddUploaded(const UploadOutcome& outcome, const Text& name,
                                  const Text& path) {
  AddListed(outcome, ListedFile{name, path, std::nullopt, std::nullopt});
}

void WindowBatchView::AddListed(const UploadOutcome& outcome, ListedFile file) {
  // Shared rather than copied into the queued call: a kept picture can be
  // large, and the call may be copied on its way.
  auto listed = std::make_shared<ListedFile>(std::move(file));
  RunOnGui([outcome, listed](MainWindow& window) { window.ShowOutcome(outcome, *listed); });
}

void WindowBatchView::ShowProgress(const UploadProgress& progress) {
  if (closing_) return;
  // The call holds the view, so it can still look at closing_ and window_
  // when it runs after the worker has gone.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [self = shared_from_this(), tip = ProgressTip(progress)] {
        if (self->closing_ || !self->window_) return;
        self->window_->ShowProgressTip(tip);
      },
      Qt::QueuedConnection);
}

void WindowBatchView::EndBatch(int uploaded, int failed) {
  RunOnGui([uploaded, failed](MainWindow& window) { window.OnBatchEnded(uploaded, failed); });
}

void WindowBatchView::ShowHistoryProblem(const Text& reason) {
  RunOnGui([reason](MainWindow& window) { window.ShowHistoryProblem(reason); });
}

void WindowBatchView::ShowNotPicture(const Text&) {
  auto dismissed = std::make_shared<std::promise<void>>();
  std::future<void> waiting = dismissed->get_future();
  const bool shown = RunOnGui([dismissed](MainWindow& window) {
    OpenNotPictureBox(window, [dismissed] {
      try {
        dismissed->set_value();
      } catch (const std::future_error&) {
        // Already dismissed once; the worker has gone on.
      }
    });
  });
  // When the window closes while the box is open, the process ends and
  // takes this wait with it.
  if (shown) waiting.wait();
}

void WindowBatchView::Close() { closing_ = true; }

void WindowBatchView::WorkerStarted() {
  anyStarted_ = true;
  ++running_;
}

void WindowBatchView::WorkerEnded() { --running_; }

bool WindowBatchView::AnyWorkerStarted() const { return anyStarted_; }

int WindowBatchView::RunningWorkers() const { return running_; }

}  // namespace velmora
