#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "upload/history_store.h"
#include "upload/upload_batch.h"

namespace velmora {

// Records uploads into the history for a front end that goes on uploading
// whatever becomes of the history. The file is opened at the first record,
// on the thread that records (an upload worker, never the GUI thread), and
// kept open. When there is no place for it, it cannot be opened or a record
// fails, `problem` is told the reason once, from that thread; a file that
// could not be opened is not tried again. Shared by every worker of a
// program: its calls may come from several threads at once.
class HistoryRecorder final {
 public:
  using ProblemHandler = std::function<void(const std::string& reason)>;

  // Records into `file`; none means there is no place for a history.
  HistoryRecorder(std::optional<std::filesystem::path> file, ProblemHandler problem);
  ~HistoryRecorder();
  HistoryRecorder(const HistoryRecorder&) = delete;
  HistoryRecorder& operator=(const HistoryRecorder&) = delete;

  // A recorder for DefaultHistoryFile(), or none when VELMORA_NO_HISTORY
  // turns recording off.
  static std::unique_ptr<HistoryRecorder> FromEnvironment(ProblemHandler problem);

  void Record(const HistoryEntry& entry);

  // Whether the history has a file (DefaultHistoryFile gave one).
  bool HasPlace() const { return file_.has_value(); }
  const std::optional<std::filesystem::path>& file() const { return file_; }

 private:
  // The open store, opening it on the first call; null when there is none.
  HistoryStore* Store();
  void Tell(const std::string& reason);

  std::optional<std::filesystem::path> file_;
  ProblemHandler problem_;
  std::mutex opening_;
  bool tried_ = false;
  std::unique_ptr<HistoryStore> store_;
  std::atomic<bool> told_{false};
};

// The record of one listed upload: the link when it succeeded, otherwise
// `failureWords` (the front end's words for why it failed). Stamped when
// recorded.
HistoryEntry EntryOf(const UploadOutcome& outcome, const Text& name, const Text& path,
                     const Text& failureWords);

// Passes every call on to `shown`, recording each listed file in the
// history first. Without a recorder it only passes the calls on.
class RecordingBatchView final : public BatchView {
 public:
  using FailureWords = std::function<Text(const UploadOutcome&)>;

  RecordingBatchView(BatchView& shown, HistoryRecorder* history, FailureWords words);

  void ShowStage(BatchStage stage, int failures) override;
  void ShowNotPicture(const Text& path) override;
  void AddUploaded(const UploadOutcome& outcome, const Text& name, const Text& path) override;
  void ShowProgress(const UploadProgress& progress) override;

 private:
  BatchView& shown_;
  HistoryRecorder* history_;
  FailureWords words_;
};

}  // namespace velmora
