#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "text/text.h"

namespace velmora {

// One upload, successful or not, as the history keeps it.
struct HistoryEntry {
  // Seconds since 1970-01-01 00:00:00 UTC. Record stamps the current time
  // when it is 0.
  std::int64_t time = 0;
  Text name;              // the file name without its folder
  Text path;              // the full path, byte for byte; empty for a pasted picture
  std::int64_t size = 0;  // bytes uploaded
  bool succeeded = false;
  Text outcome;  // the link when succeeded, otherwise why the upload failed

  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// Why a history operation did not happen, in words for the user (the
// window's notice tip, the CLI's stderr). Empty when it did happen.
struct HistoryError {
  std::string message;
  bool ok() const { return message.empty(); }
};

// Records read back, newest first; `error` says why there are none when
// reading failed.
struct HistoryRows {
  std::vector<HistoryEntry> entries;
  HistoryError error;
};

class HistoryStore;

// The outcome of opening a history: a usable store, or the words saying why
// there is none. A caller without a store goes on uploading without history.
struct HistoryOpening {
  std::unique_ptr<HistoryStore> store;
  HistoryError error;
};

// Whether opening a history may create its file (and the folders above it).
enum class HistoryCreation { Allowed, ExistingOnly };

// How long one operation waits for another process that is writing.
inline constexpr std::chrono::milliseconds kHistoryBusyWait{5000};

// An upload history in an SQLite file. Several processes may record into
// one file at once; SQLite's locking orders their writes. One store may be
// shared by threads: its calls take turns. No call throws.
class HistoryStore final {
 public:
  // Opens the history at `file`, creating the file, and any missing
  // folders above it with mode 0700. A file that is not a history database
  // (garbage, a FIFO, a folder), a folder that cannot be written, or a
  // history made by a newer Velmora gives an error and no store. Only the
  // file's header is read here: damage deeper inside shows up as errors of
  // Record and Recent. With HistoryCreation::ExistingOnly nothing is
  // created: a missing file gives an error, for readers that must leave no
  // trace.
  static HistoryOpening Open(const std::filesystem::path& file,
                             std::chrono::milliseconds busyWait = kHistoryBusyWait,
                             HistoryCreation creation = HistoryCreation::Allowed);

  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Adds one record; on error nothing was added.
  HistoryError Record(const HistoryEntry& entry);

  // At most `limit` records, newest first (by time, then by order of
  // recording). A non-empty `filter` keeps the records whose file name, or
  // whose link when the upload succeeded, holds it as a substring; ASCII
  // letters match either case, every other byte (%, _, \ included) only
  // itself.
  HistoryRows Recent(int limit, const Text& filter = {});

  const std::filesystem::path& file() const { return file_; }

 private:
  struct Connection;
  HistoryStore(std::filesystem::path file, std::unique_ptr<Connection> connection);

  std::filesystem::path file_;
  std::mutex turn_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace velmora
