#include "upload/upload_records.h"

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

std::optional<ByteSet> KeptWhenFailed(const UploadOutcome& outcome, const Text& path,
                                      std::optional<ByteSet> pastedBytes) {
  if (!outcome.failed() || !path.empty()) return std::nullopt;
  return pastedBytes;
}

}  // namespace

bool UploadRecord::CanRetry() const {
  return failed() && !retrying && (!path.empty() || keptBytes.has_value());
}

const UploadRecord& UploadRecords::Add(UploadOutcome outcome, Text name, Text path,
                                       std::optional<ByteSet> pastedBytes) {
  UploadRecord record;
  record.number = nextNumber_++;
  record.keptBytes = KeptWhenFailed(outcome, path, std::move(pastedBytes));
  record.outcome = std::move(outcome);
  record.name = std::move(name);
  record.path = std::move(path);
  records_.push_back(std::move(record));
  Tell(RecordChange::Kind::Added, records_.size() - 1);
  return records_.back();
}

std::optional<UploadItem> UploadRecords::StartRetry(std::uint64_t number) {
  UploadRecord* record = FindMutable(number);
  if (record == nullptr || !record->CanRetry()) return std::nullopt;
  record->retrying = true;
  if (!record->path.empty()) return UploadItem::File(record->path);
  // The kept bytes stay with the record until the new outcome is in: the
  // rows may be cleared meanwhile, or the try may fail again.
  return UploadItem::Picture(record->name, *record->keptBytes);
}

const UploadRecord& UploadRecords::FinishRetry(std::uint64_t number, UploadOutcome outcome,
                                               Text name, Text path,
                                               std::optional<ByteSet> pastedBytes) {
  UploadRecord* record = FindMutable(number);
  if (record == nullptr) {
    return Add(std::move(outcome), std::move(name), std::move(path), std::move(pastedBytes));
  }
  // The record keeps its number and its place; only what became of the
  // file changes.
  if (!pastedBytes) pastedBytes = std::move(record->keptBytes);
  record->keptBytes = KeptWhenFailed(outcome, path, std::move(pastedBytes));
  record->outcome = std::move(outcome);
  record->retrying = false;
  Tell(RecordChange::Kind::Replaced, static_cast<std::size_t>(record - records_.data()));
  return *record;
}

void UploadRecords::CancelRetry(std::uint64_t number) {
  if (UploadRecord* record = FindMutable(number)) record->retrying = false;
}

void UploadRecords::Clear() {
  records_.clear();
  Tell(RecordChange::Kind::Cleared, 0);
}

const UploadRecord* UploadRecords::Find(std::uint64_t number) const {
  for (const UploadRecord& record : records_) {
    if (record.number == number) return &record;
  }
  return nullptr;
}

bool UploadRecords::CanRetry(std::uint64_t number) const {
  const UploadRecord* record = Find(number);
  return record != nullptr && record->CanRetry();
}

int UploadRecords::FailedCount() const {
  return static_cast<int>(
      std::count_if(records_.begin(), records_.end(),
                    [](const UploadRecord& record) { return record.failed(); }));
}

UploadRecord* UploadRecords::FindMutable(std::uint64_t number) {
  return const_cast<UploadRecord*>(std::as_const(*this).Find(number));
}

void UploadRecords::Tell(RecordChange::Kind kind, std::size_t index) {
  if (listener_) listener_(RecordChange{kind, index});
}

}  // namespace velmora
