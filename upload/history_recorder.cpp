#include "upload/history_recorder.h"

#include <exception>
#include <utility>

#include "upload/history_location.h"

namespace velmora {

HistoryRecorder::HistoryRecorder(std::optional<std::filesystem::path> file, ProblemHandler problem)
    : file_(std::move(file)), problem_(std::move(problem)) {}

HistoryRecorder::~HistoryRecorder() = default;

std::unique_ptr<HistoryRecorder> HistoryRecorder::FromEnvironment(ProblemHandler problem) {
  if (HistoryRecordingOff()) return nullptr;
  return std::make_unique<HistoryRecorder>(DefaultHistoryFile(), std::move(problem));
}

HistoryStore* HistoryRecorder::Store() {
  std::string reason;
  {
    const std::lock_guard lock(opening_);
    if (tried_) return store_.get();
    tried_ = true;
    if (!file_) {
      reason = "cannot use the upload history: neither XDG_DATA_HOME nor HOME names a folder";
    } else {
      HistoryOpening opening = HistoryStore::Open(*file_);
      store_ = std::move(opening.store);
      reason = std::move(opening.error.message);
    }
    if (store_) return store_.get();
  }
  Tell(reason);
  return nullptr;
}

void HistoryRecorder::Tell(const std::string& reason) {
  if (told_.exchange(true) || !problem_) return;
  try {
    problem_(reason);
  } catch (...) {
    // Telling is all the history may do to the upload; it never stops it.
  }
}

void HistoryRecorder::Record(const HistoryEntry& entry) {
  HistoryStore* store = Store();
  if (store == nullptr) return;
  const HistoryError error = store->Record(entry);
  if (!error.ok()) Tell(error.message);
}

HistoryEntry EntryOf(const UploadOutcome& outcome, const Text& name, const Text& path,
                     const Text& failureWords) {
  HistoryEntry entry;
  entry.name = name;
  entry.path = path;
  entry.size = outcome.size;
  entry.succeeded = !outcome.failed();
  entry.outcome = outcome.failed() ? failureWords : outcome.link;
  return entry;
}

RecordingBatchView::RecordingBatchView(BatchView& shown, HistoryRecorder* history,
                                       FailureWords words)
    : shown_(shown), history_(history), words_(std::move(words)) {}

void RecordingBatchView::ShowStage(BatchStage stage, int failures) {
  shown_.ShowStage(stage, failures);
}

void RecordingBatchView::ShowNotPicture(const Text& path) { shown_.ShowNotPicture(path); }

void RecordingBatchView::AddUploaded(const UploadOutcome& outcome, const Text& name,
                                     const Text& path) {
  // Recorded before it is shown: whoever sees the row can find the record.
  if (history_ != nullptr) {
    try {
      const Text words = outcome.failed() && words_ ? words_(outcome) : Text();
      history_->Record(EntryOf(outcome, name, path, words));
    } catch (const std::exception&) {
      // Out of memory for the record: the upload itself is still listed.
    }
  }
  shown_.AddUploaded(outcome, name, path);
}

void RecordingBatchView::ShowProgress(const UploadProgress& progress) {
  shown_.ShowProgress(progress);
}

}  // namespace velmora
