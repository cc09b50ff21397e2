#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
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
  // The destination's name (empty: the built-in one), and how the upload is
  // undone there: a deletion URL or the key of the object it wrote.
  Text destination = {};
  Text deletion = {};

  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// Why a history operation did not happen, in words for the user (the
// window's notice tip, the CLI's stderr). Empty when it did happen.
struct HistoryError {
  std::string message;
  // The history may take the write later: another program holds it locked,
  // or it (or its disk) cannot be written at the moment. False for damage
  // that waiting does not mend (not a database, a newer schema).
  bool retry = false;
  bool ok() const { return message.empty(); }
};

// Records read back, newest first; `error` says why there are none when
// reading failed.
struct HistoryRows {
  std::vector<HistoryEntry> entries;
  HistoryError error;
};

// The newest record of one link, when there is one.
struct HistoryLookup {
  std::optional<HistoryEntry> entry;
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

// An upload history in an SQLite file (WAL), opened for writing. Several
// processes may record into one file at once; SQLite's locking orders their
// writes. One store may be shared by threads: its calls take turns. No call
// throws. Readers that must not write use HistoryReader instead.
//
// Durability: each record is its own transaction, committed to the WAL
// without an fsync (synchronous=NORMAL). A record survives any crash of the
// program the moment Record returns, since it is in the kernel's page cache;
// a power cut or kernel crash may lose the records of the last moments
// before it (those not yet synced by a checkpoint or the kernel's writeback),
// never the file's consistency.
class HistoryStore final {
 public:
  // Opens the history at `file`, creating the file, and any missing
  // folders above it with mode 0700. A file that is not a history database
  // (garbage, a FIFO, a folder), a folder that cannot be written, or a
  // history made by a newer Velmora gives an error and no store. A history
  // of an older layout is brought up to date in place, keeping its rows.
  // Only the file's header is read here: damage deeper inside shows up as
  // errors of Record and Recent. With HistoryCreation::ExistingOnly nothing
  // is created: a missing file gives an error, for readers that must leave
  // no trace. A file already up to date opens without waiting for a writer.
  static HistoryOpening Open(const std::filesystem::path& file,
                             std::chrono::milliseconds busyWait = kHistoryBusyWait,
                             HistoryCreation creation = HistoryCreation::Allowed);

  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Adds one record; on error nothing was added.
  HistoryError Record(const HistoryEntry& entry);

  // Adds the records in their order, all or none, in one transaction.
  HistoryError RecordAll(const std::vector<HistoryEntry>& entries);

  // At most `limit` records, newest first (by time, then by order of
  // recording). A non-empty `filter` keeps the records whose file name, or
  // whose link when the upload succeeded, holds it as a substring; ASCII
  // letters match either case, every other byte (%, _, \ included) only
  // itself.
  HistoryRows Recent(int limit, const Text& filter = {});

  // The newest successful record whose link is `link` (byte for byte).
  HistoryLookup FindUploadByLink(const Text& link);

  // Leaves the WAL to the next writer when the store closes instead of
  // copying it into the file then: closing then costs no sync, which a run
  // of a few hundred records would otherwise wait for at its end. The WAL
  // is as durable as the file; the next checkpoint of any writer takes it.
  void KeepLogOnClose();

  // How long later calls wait for another process's write lock.
  void SetBusyWait(std::chrono::milliseconds busyWait);

  const std::filesystem::path& file() const { return file_; }

 private:
  struct Connection;
  HistoryStore(std::filesystem::path file, std::unique_ptr<Connection> connection);

  std::filesystem::path file_;
  std::mutex turn_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace velmora
