#include "upload/history_reader.h"

#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "upload/history_pending.h"
#include "upload/history_sql.h"
#include "upload/sqlite_handles.h"

namespace velmora {

using namespace history_sql;

namespace {

// In WAL a reader never waits for a writer's lock; SQLite only answers
// "busy" to it for the moment another connection rebuilds the shared index
// after a crash. This covers that moment, not a writer.
constexpr int kReaderBusyMilliseconds = 250;

// A URI naming `file` whatever bytes its path holds.
std::string FileUri(const std::filesystem::path& file) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const char c : file.native()) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || c == '/' || c == '.' || c == '-' ||
                       c == '_' || c == '~';
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0x0F];
    }
  }
  return uri;
}

SqliteDb OpenReadOnly(const std::string& name, int extraFlags) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READONLY | extraFlags, nullptr);
  SqliteDb db(raw);
  if (raw != nullptr) {
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, kReaderBusyMilliseconds);
  }
  return db;
}

bool Exists(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(file, error));
}

}  // namespace

struct HistoryReader::Connection {
  SqliteDb db;
  SqliteStatement selectRecent;  // none while the file has no tables yet
  SqliteStatement selectByLink;
};

HistoryReader::HistoryReader(std::filesystem::path file, std::unique_ptr<Connection> connection)
    : file_(std::move(file)), connection_(std::move(connection)) {}

HistoryReader::~HistoryReader() = default;

HistoryReading HistoryReader::Open(const std::filesystem::path& file) {
  HistoryReading reading;
  try {
    if (file.empty()) {
      reading.error.message = "cannot use the upload history: no file name";
      return reading;
    }
    reading.error.message = CheckPlainFile(file);
    if (!reading.error.ok()) return reading;
    if (!Exists(file)) {
      reading.error.message = Problem(file, "there is no such file");
      return reading;
    }
    auto connection = std::make_unique<Connection>();
    connection->db = OpenReadOnly(file.string(), 0);
    std::optional<int> version = QueryInt(connection->db.get(), "PRAGMA user_version");
    if (!version) {
      // In a folder the user may not write, SQLite cannot make the files
      // that WAL reads through. Without a WAL file every record is in the
      // database file itself, which can then be read as it stands.
      const int code = sqlite3_errcode(connection->db.get()) & 0xff;
      std::filesystem::path wal = file;
      wal += "-wal";
      if ((code == SQLITE_READONLY || code == SQLITE_CANTOPEN) && !Exists(wal)) {
        SqliteDb fixed = OpenReadOnly(FileUri(file) + "?immutable=1", SQLITE_OPEN_URI);
        version = QueryInt(fixed.get(), "PRAGMA user_version");
        if (version) connection->db = std::move(fixed);
      }
    }
    sqlite3* db = connection->db.get();
    if (!version) {
      reading.error = DbError(file, db);
      return reading;
    }
    if (*version > kSchemaVersion || *version < 0) {
      reading.error.message = Problem(
          file, "it was written by a newer Velmora (schema " + std::to_string(*version) + ")");
      return reading;
    }
    // Version 0: made, but its tables not yet written; it holds no records.
    if (*version > 0) {
      connection->selectRecent = Prepare(db, SelectRecent(*version));
      connection->selectByLink = Prepare(db, SelectByLink(*version));
      if (!connection->selectRecent || !connection->selectByLink) {
        reading.error = DbError(file, db);
        return reading;
      }
    }
    reading.reader.reset(new HistoryReader(file, std::move(connection)));
  } catch (const std::exception& failure) {
    reading.reader.reset();
    reading.error.message = Problem(file, failure.what());
    reading.error.retry = true;
  }
  return reading;
}

HistoryRows HistoryReader::Recent(int limit, const Text& filter) {
  HistoryRows rows;
  if (limit <= 0) return rows;
  try {
    const std::lock_guard lock(turn_);
    sqlite3_stmt* select = connection_->selectRecent.get();
    if (select == nullptr) return rows;
    const StatementTurn turn(select);
    BindBytes(select, 1, filter);
    sqlite3_bind_int(select, 2, limit);
    rows = ReadRows(file_, connection_->db.get(), select);
  } catch (const std::exception& failure) {
    rows.entries.clear();
    rows.error.message = Problem(file_, failure.what());
    rows.error.retry = true;
  }
  return rows;
}

HistoryLookup HistoryReader::FindUploadByLink(const Text& link) {
  HistoryLookup lookup;
  try {
    const std::lock_guard lock(turn_);
    sqlite3_stmt* select = connection_->selectByLink.get();
    if (select == nullptr) return lookup;
    const StatementTurn turn(select);
    BindBytes(select, 1, link);
    HistoryRows rows = ReadRows(file_, connection_->db.get(), select);
    lookup.error = std::move(rows.error);
    if (!rows.entries.empty()) lookup.entry = std::move(rows.entries.front());
  } catch (const std::exception& failure) {
    lookup.error.message = Problem(file_, failure.what());
    lookup.error.retry = true;
  }
  return lookup;
}

void HistoryReader::Interrupt() { sqlite3_interrupt(connection_->db.get()); }

HistoryLookup FindUploadByLink(const std::filesystem::path& file, const Text& link) {
  HistoryLookup lookup;
  try {
    // Waiting records are newer than any written one: the last match wins.
    std::string problem;
    const std::vector<HistoryEntry> waiting = PendingHistory(file).Read(problem);
    for (auto entry = waiting.rbegin(); entry != waiting.rend(); ++entry) {
      if (entry->succeeded && entry->outcome == link) {
        lookup.entry = *entry;
        return lookup;
      }
    }
    if (!Exists(file)) {
      lookup.error.message = problem;
      return lookup;
    }
    HistoryReading reading = HistoryReader::Open(file);
    if (!reading.reader) {
      lookup.error = std::move(reading.error);
      return lookup;
    }
    return reading.reader->FindUploadByLink(link);
  } catch (const std::exception& failure) {
    lookup.error.message = Problem(file, failure.what());
    return lookup;
  }
}

}  // namespace velmora
