#include "upload/history_store.h"

#include <exception>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "upload/history_sql.h"
#include "upload/private_folder.h"
#include "upload/sqlite_handles.h"

namespace velmora {

using namespace history_sql;

namespace {

// Paths, names and links are stored as BLOBs: a path need not be UTF-8, and
// SQLite would treat such bytes in a TEXT column as undefined.
constexpr const char* kCreateSchema =
    "CREATE TABLE IF NOT EXISTS uploads("
    " id INTEGER PRIMARY KEY,"
    " time INTEGER NOT NULL,"  // seconds since 1970-01-01 UTC
    " name BLOB NOT NULL,"
    " path BLOB NOT NULL,"
    " size INTEGER NOT NULL,"
    " succeeded INTEGER NOT NULL,"
    " outcome BLOB NOT NULL,"  // the link, or why the upload failed
    " destination BLOB NOT NULL DEFAULT x'',"
    " deletion BLOB NOT NULL DEFAULT x'');"
    "CREATE INDEX IF NOT EXISTS uploads_by_time ON uploads(time, id);";

// Links are looked up to undo an upload; failure causes never are.
constexpr const char* kCreateLinkIndex =
    "CREATE INDEX IF NOT EXISTS uploads_by_link ON uploads(outcome, time, id) WHERE succeeded;";

// Version 1 files gain the two columns in place; every old row keeps its
// values and reads empty ones in the new columns.
constexpr const char* kFromVersion1 =
    "ALTER TABLE uploads ADD COLUMN destination BLOB NOT NULL DEFAULT x'';"
    "ALTER TABLE uploads ADD COLUMN deletion BLOB NOT NULL DEFAULT x'';";

// Why setting a file up failed.
struct SetupProblem {
  HistoryError error;
  bool busy = false;
};

SetupProblem DbSetupProblem(const std::filesystem::path& file, sqlite3* db) {
  return {DbError(file, db), Busy(db)};
}

SetupProblem Newer(const std::filesystem::path& file, int version) {
  SetupProblem problem;
  problem.error.message = Problem(file, "it was written by a newer Velmora (schema " +
                                            std::to_string(version) + "); it is left untouched");
  return problem;
}

// Creates the tables in a fresh file, or brings an older one up to date.
// BEGIN IMMEDIATE takes the write lock first, so two processes opening a
// new file at once do not both try to create it.
SetupProblem Migrate(const std::filesystem::path& file, sqlite3* db) {
  if (!Exec(db, "BEGIN IMMEDIATE")) return DbSetupProblem(file, db);
  const std::optional<int> version = QueryInt(db, "PRAGMA user_version");
  SetupProblem problem;
  if (!version) {
    problem = DbSetupProblem(file, db);
  } else if (*version > kSchemaVersion || *version < 0) {
    problem = Newer(file, *version);
  } else if (*version < kSchemaVersion) {
    const std::string setVersion = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
    const bool changed = (*version == 0 ? Exec(db, kCreateSchema) : Exec(db, kFromVersion1)) &&
                         Exec(db, kCreateLinkIndex) && Exec(db, setVersion.c_str());
    if (!changed) problem = DbSetupProblem(file, db);
  }
  if (problem.error.ok() && !Exec(db, "COMMIT")) problem = DbSetupProblem(file, db);
  if (!problem.error.ok()) Exec(db, "ROLLBACK");
  return problem;
}

// Switches the file to WAL and brings its tables up to date. A file that
// is already both is only read, which in WAL never waits for a writer: a
// program holding the history locked does not keep others from opening it.
SetupProblem TrySetUp(const std::filesystem::path& file, sqlite3* db) {
  // WAL lets the window read while a CLI run writes. Where the file
  // system cannot share memory SQLite stays with its rollback journal,
  // which is slower under contention but just as safe.
  if (!Exec(db, "PRAGMA journal_mode = WAL")) return DbSetupProblem(file, db);
  const std::optional<int> version = QueryInt(db, "PRAGMA user_version");
  if (!version) return DbSetupProblem(file, db);
  if (*version == kSchemaVersion) return {};
  if (*version > kSchemaVersion || *version < 0) return Newer(file, *version);
  return Migrate(file, db);
}

// SQLite answers "database is locked" at once, without waiting, where
// waiting could deadlock: when two connections have both read a fresh file
// and both ask to write it. The one told so steps back and tries again,
// for as long as any other wait on the history may last.
SetupProblem SetUp(const std::filesystem::path& file, sqlite3* db,
                   std::chrono::milliseconds busyWait) {
  const auto giveUp = std::chrono::steady_clock::now() + busyWait;
  for (;;) {
    SetupProblem problem = TrySetUp(file, db);
    if (problem.error.ok() || !problem.busy || std::chrono::steady_clock::now() >= giveUp) {
      return problem;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

HistoryError Failure(const std::filesystem::path& file, std::string_view reason,
                     bool retry = false) {
  HistoryError error;
  error.message = Problem(file, reason);
  error.retry = retry;
  return error;
}

}  // namespace

// The connection is declared first so that it is closed after the
// statements prepared on it are finalised.
struct HistoryStore::Connection {
  SqliteDb db;
  SqliteStatement insert;
  SqliteStatement selectRecent;
  SqliteStatement selectByLink;
};

HistoryStore::HistoryStore(std::filesystem::path file, std::unique_ptr<Connection> connection)
    : file_(std::move(file)), connection_(std::move(connection)) {}

HistoryStore::~HistoryStore() = default;

HistoryOpening HistoryStore::Open(const std::filesystem::path& file,
                                  std::chrono::milliseconds busyWait, HistoryCreation creation) {
  const bool mayCreate = creation == HistoryCreation::Allowed;
  HistoryOpening opening;
  try {
    if (file.empty()) {
      opening.error.message = "cannot use the upload history: no file name";
      return opening;
    }
    if (mayCreate && file.has_parent_path()) {
      const std::string folderProblem = CreatePrivateFolder(file.parent_path());
      if (!folderProblem.empty()) {
        opening.error = Failure(file, folderProblem);
        return opening;
      }
    }
    opening.error.message = CheckPlainFile(file);
    if (!opening.error.ok()) return opening;

    auto connection = std::make_unique<Connection>();
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(
        file.c_str(), &raw, SQLITE_OPEN_READWRITE | (mayCreate ? SQLITE_OPEN_CREATE : 0), nullptr);
    connection->db.reset(raw);
    sqlite3* db = raw;
    if (opened != SQLITE_OK) {
      opening.error = DbError(file, db);
      return opening;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, static_cast<int>(busyWait.count()));
    opening.error = SetUp(file, db, busyWait).error;
    if (!opening.error.ok()) return opening;
    // In WAL, NORMAL syncs only at checkpoints: a commit is one write to
    // the WAL, kept through any crash of the program (see the class).
    if (!Exec(db, "PRAGMA synchronous = NORMAL")) {
      opening.error = DbError(file, db);
      return opening;
    }

    connection->insert = Prepare(db, kInsert);
    connection->selectRecent = Prepare(db, SelectRecent(kSchemaVersion));
    connection->selectByLink = Prepare(db, SelectByLink(kSchemaVersion));
    if (!connection->insert || !connection->selectRecent || !connection->selectByLink) {
      opening.error = DbError(file, db);
      return opening;
    }
    opening.store.reset(new HistoryStore(file, std::move(connection)));
  } catch (const std::exception& failure) {
    opening.store.reset();
    opening.error = Failure(file, failure.what(), true);
  }
  return opening;
}

void HistoryStore::KeepLogOnClose() {
  const std::lock_guard lock(turn_);
  sqlite3_db_config(connection_->db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

void HistoryStore::SetBusyWait(std::chrono::milliseconds busyWait) {
  const std::lock_guard lock(turn_);
  sqlite3_busy_timeout(connection_->db.get(), static_cast<int>(busyWait.count()));
}

HistoryError HistoryStore::Record(const HistoryEntry& entry) {
  HistoryError error;
  try {
    const std::lock_guard lock(turn_);
    sqlite3_stmt* insert = connection_->insert.get();
    const StatementTurn turn(insert);
    BindEntry(insert, entry);
    if (sqlite3_step(insert) != SQLITE_DONE) error = DbError(file_, connection_->db.get());
  } catch (const std::exception& failure) {
    error = Failure(file_, failure.what(), true);
  }
  return error;
}

HistoryError HistoryStore::RecordAll(const std::vector<HistoryEntry>& entries) {
  HistoryError error;
  if (entries.empty()) return error;
  try {
    const std::lock_guard lock(turn_);
    sqlite3* db = connection_->db.get();
    if (!Exec(db, "BEGIN IMMEDIATE")) return DbError(file_, db);
    sqlite3_stmt* insert = connection_->insert.get();
    for (const HistoryEntry& entry : entries) {
      const StatementTurn turn(insert);
      BindEntry(insert, entry);
      if (sqlite3_step(insert) != SQLITE_DONE) {
        error = DbError(file_, db);
        break;
      }
    }
    if (error.ok() && !Exec(db, "COMMIT")) error = DbError(file_, db);
    if (!error.ok()) Exec(db, "ROLLBACK");
  } catch (const std::exception& failure) {
    Exec(connection_->db.get(), "ROLLBACK");
    error = Failure(file_, failure.what(), true);
  }
  return error;
}

HistoryRows HistoryStore::Recent(int limit, const Text& filter) {
  HistoryRows rows;
  if (limit <= 0) return rows;
  try {
    const std::lock_guard lock(turn_);
    sqlite3_stmt* select = connection_->selectRecent.get();
    const StatementTurn turn(select);
    BindBytes(select, 1, filter);
    sqlite3_bind_int(select, 2, limit);
    rows = ReadRows(file_, connection_->db.get(), select);
  } catch (const std::exception& failure) {
    rows.entries.clear();
    rows.error = Failure(file_, failure.what(), true);
  }
  return rows;
}

HistoryLookup HistoryStore::FindUploadByLink(const Text& link) {
  HistoryLookup lookup;
  try {
    const std::lock_guard lock(turn_);
    sqlite3_stmt* select = connection_->selectByLink.get();
    const StatementTurn turn(select);
    BindBytes(select, 1, link);
    HistoryRows rows = ReadRows(file_, connection_->db.get(), select);
    lookup.error = std::move(rows.error);
    if (!rows.entries.empty()) lookup.entry = std::move(rows.entries.front());
  } catch (const std::exception& failure) {
    lookup.error = Failure(file_, failure.what(), true);
  }
  return lookup;
}

}  // namespace velmora
