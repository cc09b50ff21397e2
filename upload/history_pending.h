#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "upload/history_store.h"

namespace velmora {

// Records that the history could not take yet (another program held it
// locked, or it could not be written for a moment), kept in order in a
// small file beside it, `history.sqlite.pending` (mode 0600), until they
// can be moved in. Every Velmora process of the user shares the file: an
// advisory lock (flock) on it orders appends and moves, and a move removes
// the file, so that a process finding it gone starts a new one.
//
// Each record is one line of tab-separated fields, written as --history
// writes them (no raw tab or line break can appear inside a field), and a
// batch of records is appended by one write: a write cut short is taken
// back, and a line a crash left without its end is not read.
class PendingHistory final {
 public:
  // The records kept for the history at `history`.
  explicit PendingHistory(const std::filesystem::path& history);

  // Where they are kept: the history's path with ".pending" added.
  static std::filesystem::path FileFor(const std::filesystem::path& history);

  // Adds `entries` at the end, in their order, stamping a time of 0 with
  // now. Returns why they are not kept, or "" when they are.
  std::string Append(const std::vector<HistoryEntry>& entries) const;

  // Whether any record is waiting (one stat of the file).
  bool HasRecords() const;

  // Moves every waiting record, oldest first, into `store` in one
  // transaction and then removes the file. On error nothing is moved and
  // the records keep waiting. Lines that cannot be read (a newer layout,
  // damage) are left out.
  HistoryError DrainInto(HistoryStore& store) const;

  // The waiting records, oldest first; none when there is no file. Sets
  // `problem` when the file is there but cannot be read.
  std::vector<HistoryEntry> Read(std::string& problem) const;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

// One process's own journal of the records it gathers to write together
// (velmora-upload puts a whole run's records into the history in few
// transactions): each record is appended by one write as it comes, so that
// a crash of the program loses none, and the journal is emptied once they
// are in the history. The file, `history.sqlite.pending.PID-N` (mode 0600),
// stays locked (flock) for the life of its process; AdoptAbandonedJournals
// takes over one whose process ended without emptying it.
class HistoryJournal final {
 public:
  // A new journal beside `history`; none, with the reason in `problem`,
  // when it cannot be made.
  static std::unique_ptr<HistoryJournal> Create(const std::filesystem::path& history,
                                                std::string& problem);
  // Removes the file unless Keep was called.
  ~HistoryJournal();
  HistoryJournal(const HistoryJournal&) = delete;
  HistoryJournal& operator=(const HistoryJournal&) = delete;

  bool Add(const HistoryEntry& entry);
  // Forgets every record: they are in the history (or the pending file).
  bool Clear();
  // Leaves the file behind at the end, records and all, for the next start.
  void Keep() { keep_ = true; }

  const std::filesystem::path& file() const { return file_; }

 private:
  HistoryJournal(std::filesystem::path file, int fd);
  std::filesystem::path file_;
  int fd_;
  bool keep_ = false;
};

// Moves the records of every journal beside `history` whose process is gone
// (its lock is free) to the end of `pending`, and removes the journal.
void AdoptAbandonedJournals(const std::filesystem::path& history, const PendingHistory& pending);

// One record as a line of the pending file, "\n" included.
std::string PendingLine(const HistoryEntry& entry);
// The record a line (without its "\n") holds; none when it holds none.
std::optional<HistoryEntry> ParsePendingLine(std::string_view line);

}  // namespace velmora
