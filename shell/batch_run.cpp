#include "shell/batch_run.h"

#include <utility>

#include "shell/batch_view_qt.h"

namespace velmora {

BatchRun::BatchRun(std::shared_ptr<WindowBatchView> window, Options options)
    : window_(std::move(window)), options_(std::move(options)) {}

void BatchRun::ShowStage(BatchStage stage, int failures) {
  // A batch ends done, or refused at a file that is no picture; the links
  // it made are on the clipboard by the time the status says so. A
  // screenshot's link was put there on its own (CaptureUploaded).
  if (stage != BatchStage::Uploading && !links_.empty() && !options_.captured) {
    window_->CopyBatchLinks(std::move(links_));
    links_.clear();
  }
  // Another try replaces its row in place, so the rows that failed before
  // are still listed; the status counts them too.
  if (stage == BatchStage::Done && options_.replaces) {
    window_->ShowRetriesDone();
  } else {
    window_->ShowStage(stage, failures);
  }
  if (stage == BatchStage::Done && !(options_.captured && uploaded_ > 0)) {
    window_->EndBatch(uploaded_, failures);
  }
}

void BatchRun::ShowNotPicture(const Text& path) { window_->ShowNotPicture(path); }

void BatchRun::AddUploaded(const UploadOutcome& outcome, const Text& name, const Text& path) {
  if (!outcome.failed()) {
    ++uploaded_;
    links_.push_back({outcome.link, name});
  }
  window_->AddRecord(outcome, name, path, options_.replaces,
                     outcome.failed() && path.empty() ? options_.pastedBytes : std::nullopt);
  if (options_.captured && !outcome.failed()) window_->CaptureUploaded(outcome.link);
}

void BatchRun::ShowProgress(const UploadProgress& progress) { window_->ShowProgress(progress); }

}  // namespace velmora
