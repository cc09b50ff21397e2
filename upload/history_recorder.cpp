#include "upload/history_recorder.h"

#include <ctime>
#include <exception>
#include <system_error>
#include <utility>

#include "upload/history_location.h"

namespace velmora {

namespace {

constexpr const char* kNoPlace =
    "cannot use the upload history: neither XDG_DATA_HOME nor HOME names a folder";

std::string Records(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " upload record" : " upload records");
}

}  // namespace

HistoryRecorder::HistoryRecorder(std::optional<std::filesystem::path> file, ProblemHandler problem,
                                 HistoryRecorderTiming timing)
    : file_(std::move(file)), problem_(std::move(problem)), timing_(timing) {
  if (!file_) return;
  pending_.emplace(*file_);
  // Records a run that crashed had gathered wait like any kept record.
  AdoptAbandonedJournals(*file_, *pending_);
  // Records an earlier run had to keep go in now, not at this run's first
  // upload; the retrier opens the history on its own thread.
  if (pending_->HasRecords()) {
    const std::lock_guard lock(turn_);
    waitingSince_ = Clock::now();
    StartRetrying();
  }
}

HistoryRecorder::~HistoryRecorder() {
  {
    const std::lock_guard lock(turn_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (retrier_.joinable()) retrier_.join();

  std::vector<HistoryProblem> tell;
  try {
    const std::lock_guard lock(turn_);
    tell = std::move(deferred_);
    WriteGathered(timing_.lastWait, tell);
    if (Waiting() && !MoveWaiting(timing_.lastWait, tell)) {
      // The file may take now what it could not earlier.
      if (!held_.empty() && pending_) {
        std::string reason = pending_->Append(held_);
        if (reason.empty()) {
          held_.clear();
        } else {
          heldReason_ = std::move(reason);
        }
      }
      if (!held_.empty()) {
        tell.push_back({waitReason_ + "; " + Records(held_.size()) +
                            " could not be kept for it either: " + heldReason_,
                        false});
      } else if (!toldKept_) {
        tell.push_back(KeptProblem());
      }
    }
  } catch (const std::exception&) {
    // Out of memory while ending: nothing more can be said.
  }
  Tell(tell);
}

std::unique_ptr<HistoryRecorder> HistoryRecorder::FromEnvironment(ProblemHandler problem,
                                                                  HistoryRecorderTiming timing) {
  if (HistoryRecordingOff()) return nullptr;
  return std::make_unique<HistoryRecorder>(DefaultHistoryFile(), std::move(problem), timing);
}

HistoryStore* HistoryRecorder::Store(std::chrono::milliseconds wait,
                                     std::vector<HistoryProblem>& tell) {
  if (store_) return store_.get();
  if (broken_) return nullptr;
  if (!file_) {
    broken_ = true;
    toldLost_ = true;
    tell.push_back({kNoPlace, false});
    return nullptr;
  }
  HistoryOpening opening = HistoryStore::Open(*file_, wait);
  if (opening.store) {
    store_ = std::move(opening.store);
    store_->SetBusyWait(timing_.writeWait);
    if (timing_.gather.count() > 0) store_->KeepLogOnClose();
    return store_.get();
  }
  if (opening.error.retry) {
    waitReason_ = std::move(opening.error.message);
  } else {
    // Damage or a newer Velmora's file: waiting mends neither, and the file
    // is left as it is for the user to look at.
    broken_ = true;
    if (!toldLost_) {
      toldLost_ = true;
      tell.push_back({std::move(opening.error.message), false});
    }
  }
  return nullptr;
}

bool HistoryRecorder::Waiting() const { return waitingSince_.has_value(); }

void HistoryRecorder::Keep(const HistoryEntry& entry) {
  if (!waitingSince_) waitingSince_ = Clock::now();
  if (held_.empty() && pending_) {
    std::string reason = pending_->Append({entry});
    if (reason.empty()) return;
    heldReason_ = std::move(reason);
  }
  held_.push_back(entry);
}

void HistoryRecorder::KeepAll(std::vector<HistoryEntry>& entries) {
  if (entries.empty()) return;
  if (!waitingSince_) waitingSince_ = Clock::now();
  if (held_.empty() && pending_) {
    std::string reason = pending_->Append(entries);
    if (reason.empty()) {
      entries.clear();
      return;
    }
    heldReason_ = std::move(reason);
  }
  held_.insert(held_.end(), entries.begin(), entries.end());
  entries.clear();
}

// Appends to the journal; false when there is no journal to gather in.
bool HistoryRecorder::Gather(const HistoryEntry& entry, std::vector<HistoryProblem>& tell) {
  if (!journal_ && !noJournal_) {
    std::string problem;
    journal_ = HistoryJournal::Create(*file_, problem);
    noJournal_ = !journal_;
  }
  if (!journal_) return false;
  if (!journal_->Add(entry)) {
    // The disk refused it: what is gathered goes in now, this one directly.
    WriteGathered(timing_.writeWait, tell);
    journal_.reset();
    noJournal_ = true;
    return false;
  }
  if (gathered_.empty()) gatheredSince_ = Clock::now();
  gathered_.push_back(entry);
  if (Clock::now() - gatheredSince_ >= timing_.gather) WriteGathered(timing_.writeWait, tell);
  return true;
}

// Puts the gathered records into the history in one transaction, or, when
// it cannot take them now, among the kept ones.
void HistoryRecorder::WriteGathered(std::chrono::milliseconds wait,
                                    std::vector<HistoryProblem>& tell) {
  if (gathered_.empty()) return;
  if (HistoryStore* store = Store(wait, tell)) {
    store->SetBusyWait(wait);
    HistoryError error = store->RecordAll(gathered_);
    store->SetBusyWait(timing_.writeWait);
    if (error.ok()) {
      gathered_.clear();
    } else if (error.retry) {
      waitReason_ = std::move(error.message);
    } else {
      if (!toldLost_) {
        toldLost_ = true;
        tell.push_back({std::move(error.message), false});
      }
      gathered_.clear();
    }
  }
  if (!broken_) KeepAll(gathered_);
  gathered_.clear();
  // Not emptied while the records are only in memory: at the end the file
  // stays for the next start to take over.
  if (journal_ && held_.empty()) {
    journal_->Clear();
  } else if (journal_) {
    journal_->Keep();
  }
  if (Waiting()) StartRetrying();
}

// Oldest first: the file (which may hold an earlier run's records too),
// then what only memory holds.
bool HistoryRecorder::MoveWaiting(std::chrono::milliseconds wait,
                                  std::vector<HistoryProblem>& tell) {
  HistoryStore* store = Store(wait, tell);
  if (store == nullptr) return false;
  store->SetBusyWait(wait);
  HistoryError error;
  if (pending_ && pending_->HasRecords()) error = pending_->DrainInto(*store);
  if (error.ok() && !held_.empty()) {
    error = store->RecordAll(held_);
    if (error.ok()) held_.clear();
  }
  store->SetBusyWait(timing_.writeWait);
  if (!error.ok()) {
    waitReason_ = std::move(error.message);
    return false;
  }
  waitingSince_.reset();
  return true;
}

void HistoryRecorder::StartRetrying() {
  if (retrier_.joinable() || stopping_) return;
  retrier_ = std::thread([this] { RetryUntilStopped(); });
}

void HistoryRecorder::RetryUntilStopped() {
  std::unique_lock lock(turn_);
  while (!stopping_) {
    if (!Waiting()) {
      wake_.wait(lock, [this] { return stopping_ || Waiting(); });
      continue;
    }
    wake_.wait_for(lock, timing_.retryEvery, [this] { return stopping_; });
    if (stopping_) break;
    std::vector<HistoryProblem> tell;
    try {
      if (!MoveWaiting(timing_.writeWait, tell) && Waiting() && timing_.tellWhileRunning &&
          !toldKept_ && Clock::now() - *waitingSince_ >= timing_.patience) {
        if (!held_.empty() && !toldLost_) {
          // Only memory holds them: say so while the user can still act.
          tell.push_back({waitReason_ + "; " + Records(held_.size()) +
                              " wait in memory until it can be written, as " + heldReason_,
                          true});
        } else {
          tell.push_back(KeptProblem());
        }
        toldKept_ = true;
      }
    } catch (const std::exception&) {
      // Out of memory: the records stay where they wait; try again later.
    }
    if (!timing_.tellWhileRunning) {
      deferred_.insert(deferred_.end(), tell.begin(), tell.end());
    } else if (!tell.empty()) {
      lock.unlock();
      Tell(tell);
      lock.lock();
    }
  }
}

std::size_t HistoryRecorder::WaitingCount() const {
  std::string problem;
  return (pending_ ? pending_->Read(problem).size() : 0) + held_.size();
}

HistoryProblem HistoryRecorder::KeptProblem() const {
  return {waitReason_ + "; " + Records(WaitingCount()) + " are kept in " +
              (pending_ ? pending_->file().string() : std::string()) +
              " and go into the history once it can be written",
          true};
}

void HistoryRecorder::Tell(const std::vector<HistoryProblem>& problems) {
  if (!problem_) return;
  for (const HistoryProblem& problem : problems) {
    try {
      problem_(problem);
    } catch (...) {
      // Telling is all the history may do to the upload; it never stops it.
    }
  }
}

void HistoryRecorder::Record(const HistoryEntry& given) {
  std::vector<HistoryProblem> tell;
  {
    const std::lock_guard lock(turn_);
    if (broken_) return;
    HistoryEntry entry = given;
    // Stamped now, not when a kept record finally goes in.
    if (entry.time == 0) entry.time = std::time(nullptr);
    if (Waiting()) {
      // Behind the records already waiting, so that the order holds.
      Keep(entry);
      MoveWaiting(std::chrono::milliseconds(0), tell);
    } else if (timing_.gather.count() > 0 && Gather(entry, tell)) {
      // Gathered; goes in with the others.
    } else if (HistoryStore* store = Store(timing_.writeWait, tell)) {
      HistoryError error = store->Record(entry);
      if (!error.ok() && error.retry) {
        waitReason_ = std::move(error.message);
        Keep(entry);
      } else if (!error.ok() && !toldLost_) {
        toldLost_ = true;
        tell.push_back({std::move(error.message), false});
      }
    } else if (!broken_) {
      Keep(entry);
    }
    if (Waiting()) {
      StartRetrying();
      wake_.notify_all();
    }
  }
  Tell(tell);
}

bool HistoryRecorder::Flush(std::chrono::milliseconds wait) {
  std::vector<HistoryProblem> tell;
  bool done;
  {
    const std::lock_guard lock(turn_);
    done = !Waiting() || MoveWaiting(wait, tell);
  }
  Tell(tell);
  return done;
}

Text AbsolutePath(const Text& path) {
  if (path.empty() || path.view().front() == '/') return path;
  try {
    std::filesystem::path absolute = std::filesystem::current_path();
    for (const std::filesystem::path& part : std::filesystem::path(path.str())) {
      if (part != "." && !part.empty()) absolute /= part;
    }
    return Text(absolute.string());
  } catch (const std::exception&) {
    // No current folder any more (removed under us): the path as given.
    return path;
  }
}

HistoryEntry EntryOf(const UploadOutcome& outcome, const Text& name, const Text& path,
                     const Text& failureWords) {
  HistoryEntry entry;
  entry.name = name;
  entry.path = AbsolutePath(path);
  entry.size = outcome.size;
  entry.succeeded = !outcome.failed();
  entry.outcome = outcome.failed() ? failureWords : outcome.link;
  entry.destination = outcome.destination;
  entry.deletion = outcome.deletion;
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
