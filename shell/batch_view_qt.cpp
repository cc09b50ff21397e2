#include "shell/batch_view_qt.h"

#include <future>
#include <memory>

#include <QCoreApplication>

#include "shell/failure_words.h"
#include "shell/main_window.h"
#include "shell/not_picture_box.h"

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
  RunOnGui([outcome, name, path](MainWindow& window) { window.ListOutcome(outcome, name, path); });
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
