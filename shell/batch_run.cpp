#include "shell/batch_run.h"

#include <utility>

#include "shell/batch_view_qt.h"

namespace velmora {

BatchRun::BatchRun(std::shared_ptr<WindowBatchView> window, Options options)
    : window_(std::move(window)), options_(std::move(options)) {}

void BatchRun::ShowStage(BatchStage stage, int failures) {
  window_->ShowStage(stage, failures);
  // A screenshot's link was told on its own (CaptureUploaded).
  if (stage == BatchStage::Done && !(options_.captured && uploaded_ > 0)) {
    window_->EndBatch(uploaded_, failures);
  }
}

void BatchRun::ShowNotPicture(const Text& path) { window_->ShowNotPicture(path); }

void BatchRun::AddUploaded(const UploadOutcome& outcome, const Text& name, const Text& path) {
  if (!outcome.failed()) ++uploaded_;
  window_->AddRecord(outcome, name, path, options_.replaces,
                     outcome.failed() && path.empty() ? options_.pastedBytes : std::nullopt);
  if (options_.captured && !outcome.failed()) window_->CaptureUploaded(outcome.link);
}

void BatchRun::ShowProgress(const UploadProgress& progress) { window_->ShowProgress(progress); }

}  // namespace velmora
