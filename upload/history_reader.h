#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "upload/history_store.h"

namespace velmora {

class HistoryReader;

// The outcome of opening a history for reading.
struct HistoryReading {
  std::unique_ptr<HistoryReader> reader;
  HistoryError error;
};

// A history opened only to read it (SQLITE_OPEN_READONLY): it never creates,
// changes or brings up to date the file, and in WAL it never waits for a
// program that is writing, even one that holds the write lock for long. It
// works on a file, or in a folder, that the user may not write. For
// `velmora-upload --history`, the history window and lookups of a link.
// Its calls take turns; Interrupt may come from any thread.
class HistoryReader final {
 public:
  // A missing file is an error here, since nothing is created; callers
  // that treat it as an empty history look first.
  static HistoryReading Open(const std::filesystem::path& file);

  ~HistoryReader();
  HistoryReader(const HistoryReader&) = delete;
  HistoryReader& operator=(const HistoryReader&) = delete;

  // As HistoryStore::Recent.
  HistoryRows Recent(int limit, const Text& filter = {});

  // As HistoryStore::FindUploadByLink.
  HistoryLookup FindUploadByLink(const Text& link);

  // Makes a Recent running on another thread stop soon with an error; one
  // that starts later runs as usual.
  void Interrupt();

  const std::filesystem::path& file() const { return file_; }

 private:
  struct Connection;
  HistoryReader(std::filesystem::path file, std::unique_ptr<Connection> connection);

  std::filesystem::path file_;
  std::mutex turn_;
  std::unique_ptr<Connection> connection_;
};

// The newest successful upload recorded with `link` (byte for byte) in the
// history at `file`: its record holds the destination's name and how the
// upload is undone there (HistoryEntry::destination and ::deletion). No
// entry and no error when there is no such record or no history file yet;
// an error when the history cannot be read. Records that wait to be
// written (HistoryRecorder keeps them beside the file while it is locked)
// count too, being the newest. Opens the file read-only for this one call.
HistoryLookup FindUploadByLink(const std::filesystem::path& file, const Text& link);

}  // namespace velmora
