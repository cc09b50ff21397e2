#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "text/text.h"
#include "upload/upload_batch.h"
#include "upload/upload_outcome.h"

namespace velmora {

// One handled file as a front end lists it: what it was, and what became
// of it.
struct UploadRecord {
  std::uint64_t number = 0;  // its own, never given to another record
  Text name;                 // the file's name, byte for byte
  Text path;                 // its full path, byte for byte; empty for a picture from memory
  UploadOutcome outcome;     // the link, or why it failed
  // A picture from memory has no file to read again: when its upload
  // failed, its bytes are kept here for another try.
  std::optional<ByteSet> keptBytes;
  bool retrying = false;  // another try is under way

  bool failed() const { return outcome.failed(); }
  // Failed, with a file to read again or kept bytes, and not being tried
  // already.
  bool CanRetry() const;
};

// What changed in the records, for a view that shows them.
struct RecordChange {
  enum class Kind {
    Added,     // a record after the others, at `index`
    Replaced,  // the record at `index` has a new outcome, in place
    Cleared,   // there are no records any more
  };
  Kind kind;
  std::size_t index = 0;
};

// The files a front end has handled, in the order they were handled, with
// the bookkeeping of another try of a failed one. Used on one thread only
// (the window's GUI thread); the workers hand their outcomes to it there.
class UploadRecords final {
 public:
  using Listener = std::function<void(const RecordChange&)>;

  // Told after every change that a view shows; one at a time.
  void SetListener(Listener listener) { listener_ = std::move(listener); }

  // Lists a handled file after the others. `pastedBytes` are the bytes of a
  // picture from memory, kept only when its upload failed.
  const UploadRecord& Add(UploadOutcome outcome, Text name, Text path,
                          std::optional<ByteSet> pastedBytes = std::nullopt);

  // Another try of the record numbered `number`: marks it as being tried
  // and gives what to upload again (the file by its path, or the kept
  // picture). None when it cannot be tried (see UploadRecord::CanRetry).
  std::optional<UploadItem> StartRetry(std::uint64_t number);
  // The outcome of another try replaces the record's in place when it is
  // still listed; after a Clear the file is listed anew, as Add does.
  const UploadRecord& FinishRetry(std::uint64_t number, UploadOutcome outcome, Text name, Text path,
                                  std::optional<ByteSet> pastedBytes = std::nullopt);
  // Another try that never started: the record can be tried again.
  void CancelRetry(std::uint64_t number);

  // Forgets every record, kept pictures included.
  void Clear();

  // Oldest first.
  const std::vector<UploadRecord>& all() const { return records_; }
  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  // The record numbered `number`; null when it is not listed (any more).
  const UploadRecord* Find(std::uint64_t number) const;
  // Whether the record numbered `number` can be tried again.
  bool CanRetry(std::uint64_t number) const;
  // How many listed records hold a failure.
  int FailedCount() const;

 private:
  UploadRecord* FindMutable(std::uint64_t number);
  void Tell(RecordChange::Kind kind, std::size_t index);

  std::vector<UploadRecord> records_;
  std::uint64_t nextNumber_ = 1;
  Listener listener_;
};

}  // namespace velmora
