#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "upload/history_pending.h"
#include "upload/history_store.h"
#include "upload/upload_batch.h"

namespace velmora {

// What a front end tells the user about the history, once of each kind.
struct HistoryProblem {
  std::string reason;  // names the file and what is wrong
  // True: the history cannot be written for now, but every record is kept
  // (in the pending file beside it) and goes in once it can. False: the
  // records named in `reason` are not recorded.
  bool kept = false;
};

// How long the recorder waits, and how often it tries again; tests shorten
// them.
struct HistoryRecorderTiming {
  // How long one record waits for another program's write lock before it
  // is kept aside; past SQLite's own turn-taking between our processes.
  std::chrono::milliseconds writeWait{100};
  // How often kept records are tried again while the program runs.
  std::chrono::milliseconds retryEvery{1000};
  // How long records may wait before the user is told about them.
  std::chrono::milliseconds patience{5000};
  // At the end, how long the last try waits for the lock.
  std::chrono::milliseconds lastWait{500};
  // How long records may be gathered in the process's journal before they
  // go into the history in one transaction; zero writes each at once.
  // Gathering spares a run of many quick uploads one transaction (and its
  // share of checkpoints) per record; the journal keeps them through a
  // crash of the program meanwhile.
  std::chrono::milliseconds gather{0};
  // Whether the user may be told while the program runs, from the
  // recorder's own thread; otherwise only at the end, from the thread that
  // ends the recorder (a CLI whose lines must not be cut by another).
  bool tellWhileRunning = true;
};

// Records uploads into the history for a front end that goes on uploading
// whatever becomes of the history. The file is opened at the first record,
// on the thread that records (an upload worker, never the GUI thread), and
// kept open. Shared by every worker of a program: its calls may come from
// several threads at once.
//
// No record is dropped for a history that is only busy or read-only for a
// while: a record the history cannot take (another program holds it locked,
// it cannot be written) is kept in PendingHistory's file beside it, as is
// every later one while any is waiting, so that the order holds; a thread
// of the recorder moves them in as soon as the history takes writes again,
// and so does the next start of any Velmora. Where even that file cannot be
// written they wait in memory for the rest of the run. The user is told once
// when records have waited longer than `patience`, or still wait at the end,
// and once when records are lost (no place for a history, a damaged or
// newer file: those are not retried).
class HistoryRecorder final {
 public:
  using ProblemHandler = std::function<void(const HistoryProblem& problem)>;

  // Records into `file`; none means there is no place for a history.
  HistoryRecorder(std::optional<std::filesystem::path> file, ProblemHandler problem,
                  HistoryRecorderTiming timing = {});
  // Tries the waiting records a last time, then tells of any still waiting
  // or lost.
  ~HistoryRecorder();
  HistoryRecorder(const HistoryRecorder&) = delete;
  HistoryRecorder& operator=(const HistoryRecorder&) = delete;

  // A recorder for DefaultHistoryFile(), or none when VELMORA_NO_HISTORY
  // turns recording off.
  static std::unique_ptr<HistoryRecorder> FromEnvironment(ProblemHandler problem,
                                                          HistoryRecorderTiming timing = {});

  void Record(const HistoryEntry& entry);

  // Tries now to move the waiting records in, waiting up to `wait` for the
  // lock. True when none is waiting any more.
  bool Flush(std::chrono::milliseconds wait);

  // Whether the history has a file (DefaultHistoryFile gave one).
  bool HasPlace() const { return file_.has_value(); }
  const std::optional<std::filesystem::path>& file() const { return file_; }

 private:
  using Clock = std::chrono::steady_clock;

  // The open store, opening it when needed; null when there is none now.
  HistoryStore* Store(std::chrono::milliseconds wait, std::vector<HistoryProblem>& tell);
  bool Waiting() const;
  void Keep(const HistoryEntry& entry);
  void KeepAll(std::vector<HistoryEntry>& entries);
  bool Gather(const HistoryEntry& entry, std::vector<HistoryProblem>& tell);
  void WriteGathered(std::chrono::milliseconds wait, std::vector<HistoryProblem>& tell);
  bool MoveWaiting(std::chrono::milliseconds wait, std::vector<HistoryProblem>& tell);
  void StartRetrying();
  void RetryUntilStopped();
  std::size_t WaitingCount() const;
  HistoryProblem KeptProblem() const;
  void Tell(const std::vector<HistoryProblem>& problems);

  std::optional<std::filesystem::path> file_;
  std::optional<PendingHistory> pending_;
  ProblemHandler problem_;
  HistoryRecorderTiming timing_;

  mutable std::mutex turn_;
  std::unique_ptr<HistoryStore> store_;
  bool broken_ = false;             // no history this run; told
  std::vector<HistoryEntry> held_;  // waiting in memory: the file could not take them
  std::string heldReason_;          // why the file could not
  std::optional<Clock::time_point> waitingSince_;
  std::string waitReason_;  // why the history did not take them
  bool toldKept_ = false;
  bool toldLost_ = false;
  std::unique_ptr<HistoryJournal> journal_;  // while gathering
  bool noJournal_ = false;                   // it could not be made: no gathering
  std::vector<HistoryEntry> gathered_;       // in the journal, not yet in the history
  Clock::time_point gatheredSince_;
  std::vector<HistoryProblem> deferred_;  // to tell at the end (tellWhileRunning off)

  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread retrier_;
};

// `path` as an absolute path (the current folder in front of a relative
// one, "." parts left out), so that a record names its file wherever it is
// read; empty stays empty.
Text AbsolutePath(const Text& path);

// The record of one listed upload: the link when it succeeded, otherwise
// `failureWords` (the front end's words for why it failed), with the
// destination and how to undo it. The path is made absolute. Stamped when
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
