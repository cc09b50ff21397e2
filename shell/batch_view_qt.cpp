#include "shell/batch_view_qt.h"

#include <QCoreApplication>
#include <memory>

#include "shell/failure_words.h"
#include "shell/main_window.h"
#include "shell/not_picture_box.h"
#include "shell/progress_text.h"

namespace velmora {

namespace {

// Whether a change queued for the GUI thread has been dealt with, and
// whether it ran. Guarded by the view's mutex.
struct GuiCallState {
  bool done = false;
  bool ran = false;
};

}  // namespace

WindowBatchView::WindowBatchView(MainWindow& window) : window_(&window) {}

bool WindowBatchView::Closing() const {
  std::lock_guard lock(mutex_);
  return closing_;
}

bool WindowBatchView::RunOnGui(std::function<void(MainWindow&)> change) {
  if (Closing()) return false;
  auto state = std::make_shared<GuiCallState>();
  // Marks the call done when the queued call has run, and also when Qt
  // drops it unrun (the application is going), so the worker never waits
  // for a call that will not come. Not a blocking queued call: the GUI
  // thread may be joining the worker at that very moment.
  struct Done {
    std::shared_ptr<WindowBatchView> view;
    std::shared_ptr<GuiCallState> state;
    ~Done() {
      {
        std::lock_guard lock(view->mutex_);
        state->done = true;
      }
      view->changed_.notify_all();
    }
  };
  // Made in place: a moved-from copy would mark the call done at once.
  auto done = std::make_shared<Done>(shared_from_this(), state);
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [done, change = std::move(change)] {
        WindowBatchView& view = *done->view;
        // Checked here, on the GUI thread: the window could have closed
        // since the call was queued.
        if (view.Closing() || !view.window_) return;
        change(*view.window_);
        std::lock_guard lock(view.mutex_);
        done->state->ran = true;
      },
      Qt::QueuedConnection);
  done.reset();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return state->done || closing_; });
  return state->ran;
}

void WindowBatchView::ShowStage(BatchStage stage, int failures) {
  RunOnGui([whole = StatusText(stage, failures), wordings = StatusWordings(stage, failures)](
               MainWindow& window) { window.ShowStatusText(whole, wordings); });
}

void WindowBatchView::ShowRetriesDone() {
  RunOnGui([](MainWindow& window) {
    const int failed = window.Records().FailedCount();
    window.ShowStatusText(StatusText(BatchStage::Done, failed),
                          StatusWordings(BatchStage::Done, failed));
  });
}

void WindowBatchView::AddUploaded(const UploadOutcome& outcome, const Text& name,
                                  const Text& path) {
  AddRecord(outcome, name, path, std::nullopt, std::nullopt);
}

void WindowBatchView::AddRecord(const UploadOutcome& outcome, const Text& name, const Text& path,
                                std::optional<std::uint64_t> replaces,
                                std::optional<ByteSet> pastedBytes) {
  // Shared rather than copied into the queued call: a kept picture can be
  // large, and the call may be copied on its way.
  auto kept = std::make_shared<std::optional<ByteSet>>(std::move(pastedBytes));
  RunOnGui([outcome, name, path, replaces, kept](MainWindow& window) {
    window.ShowSendProgress({});  // the file is done: the bar goes
    if (replaces) {
      window.Records().FinishRetry(*replaces, outcome, name, path, std::move(*kept));
    } else {
      window.Records().Add(outcome, name, path, std::move(*kept));
    }
  });
}

void WindowBatchView::ShowProgress(const UploadProgress& progress) {
  if (Closing()) return;
  // The call holds the view, so it can still look at closing_ and window_
  // when it runs after the worker has gone.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [self = shared_from_this(), tip = ProgressTip(progress), progress] {
        if (self->Closing() || !self->window_) return;
        self->window_->ShowProgressTip(tip);
        self->window_->ShowSendProgress(progress);
      },
      Qt::QueuedConnection);
}

void WindowBatchView::EndBatch(int uploaded, int failed) {
  RunOnGui([uploaded, failed](MainWindow& window) { window.OnBatchEnded(uploaded, failed); });
}

void WindowBatchView::CopyBatchLinks(std::vector<LinkAndFile> links) {
  auto shared = std::make_shared<std::vector<LinkAndFile>>(std::move(links));
  RunOnGui([shared](MainWindow& window) { window.CopyBatchLinks(*shared); });
}

void WindowBatchView::CaptureUploaded(const Text& link) {
  RunOnGui([link](MainWindow& window) { window.OnCaptureUploaded(link); });
}

void WindowBatchView::ShowHistoryProblem(const Text& reason, bool kept) {
  RunOnGui([reason, kept](MainWindow& window) { window.ShowHistoryProblem(reason, kept); });
}

void WindowBatchView::ShowNotPicture(const Text&) {
  auto dismissed = std::make_shared<bool>(false);  // guarded by mutex_
  const bool shown = RunOnGui([self = shared_from_this(), dismissed](MainWindow& window) {
    OpenNotPictureBox(window, [self, dismissed] {
      {
        std::lock_guard lock(self->mutex_);
        *dismissed = true;
      }
      self->changed_.notify_all();
    });
  });
  if (!shown) return;
  // A box still open when the window closes no longer holds the worker.
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return *dismissed || closing_; });
}

void WindowBatchView::Close() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
}

}  // namespace velmora
