#include "upload/history_store.h"

#include <ctime>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "upload/private_folder.h"
#include "upload/sqlite_handles.h"

namespace velmora {

namespace {

// Raised with PRAGMA user_version whenever the tables change; Open brings
// an older file up to it and refuses a newer one.
constexpr int kSchemaVersion = 1;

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
    " outcome BLOB NOT NULL);"  // the link, or why the upload failed
    "CREATE INDEX IF NOT EXISTS uploads_by_time ON uploads(time, id);";

constexpr const char* kInsert =
    "INSERT INTO uploads(time, name, path, size, succeeded, outcome) VALUES(?1, ?2, ?3, ?4, ?5, "
    "?6)";

// instr on BLOBs compares bytes, so the filter has no wildcards to escape
// and a GBK name is searched exactly; lower() folds only ASCII letters.
constexpr const char* kSelectRecent =
    "SELECT time, name, path, size, succeeded, outcome FROM uploads"
    " WHERE length(?1) = 0"
    "  OR instr(CAST(lower(name) AS BLOB), CAST(lower(?1) AS BLOB)) > 0"
    "  OR (succeeded AND instr(CAST(lower(outcome) AS BLOB), CAST(lower(?1) AS BLOB)) > 0)"
    " ORDER BY time DESC, id DESC LIMIT ?2";

std::string Problem(const std::filesystem::path& file, std::string_view reason) {
  return "cannot use the upload history " + file.string() + ": " + std::string(reason);
}

std::string DbProblem(const std::filesystem::path& file, sqlite3* db) {
  return Problem(file, db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

// Runs SQL that returns no rows of interest; false when SQLite refused it.
bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

SqliteStatement Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  return SqliteStatement(raw);
}

// Reads a single-integer result such as PRAGMA user_version.
std::optional<int> QueryInt(sqlite3* db, const char* sql) {
  SqliteStatement statement = Prepare(db, sql);
  if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return std::nullopt;
  return sqlite3_column_int(statement.get(), 0);
}

void BindBytes(sqlite3_stmt* statement, int index, const Text& bytes) {
  // Zero-length blobs bind as empty, not NULL, so the NOT NULL columns hold.
  sqlite3_bind_blob64(statement, index, bytes.c_str(), bytes.str().size(), SQLITE_TRANSIENT);
}

Text ColumnBytes(sqlite3_stmt* statement, int column) {
  const void* bytes = sqlite3_column_blob(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  if (bytes == nullptr || size <= 0) return {};
  return Text(std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(size)));
}

// Rewinds a shared statement however the call using it ends.
class StatementTurn final {
 public:
  explicit StatementTurn(sqlite3_stmt* statement) : statement_(statement) {}
  ~StatementTurn() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  StatementTurn(const StatementTurn&) = delete;
  StatementTurn& operator=(const StatementTurn&) = delete;

 private:
  sqlite3_stmt* statement_;
};

bool Busy(sqlite3* db) {
  const int code = sqlite3_errcode(db) & 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Why setting a file up failed, and whether another connection was in the
// way at that moment.
struct SetupProblem {
  std::string message;
  bool busy = false;
};

SetupProblem DbSetupProblem(const std::filesystem::path& file, sqlite3* db) {
  return {DbProblem(file, db), Busy(db)};
}

// Creates the tables in a fresh file, or checks the version of an existing
// one. BEGIN IMMEDIATE takes the write lock first, so two processes opening
// a new file at once do not both try to create it.
SetupProblem PrepareSchema(const std::filesystem::path& file, sqlite3* db) {
  if (!Exec(db, "BEGIN IMMEDIATE")) return DbSetupProblem(file, db);
  const std::optional<int> version = QueryInt(db, "PRAGMA user_version");
  SetupProblem problem;
  if (!version) {
    problem = DbSetupProblem(file, db);
  } else if (*version > kSchemaVersion || *version < 0) {
    problem.message = Problem(file, "it was written by a newer Velmora (schema " +
                                        std::to_string(*version) + "); it is left untouched");
  } else if (*version < kSchemaVersion) {
    const std::string setVersion = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
    if (!Exec(db, kCreateSchema) || !Exec(db, setVersion.c_str())) {
      problem = DbSetupProblem(file, db);
    }
  }
  if (problem.message.empty() && !Exec(db, "COMMIT")) problem = DbSetupProblem(file, db);
  if (!problem.message.empty()) Exec(db, "ROLLBACK");
  return problem;
}

// Switches the file to WAL and brings its tables up to date. SQLite answers
// "database is locked" at once, without waiting, where waiting could
// deadlock: when two connections have both read a fresh file and both ask
// to write it. The one told so steps back and tries again, for as long as
// any other wait on the history may last.
SetupProblem SetUp(const std::filesystem::path& file, sqlite3* db,
                   std::chrono::milliseconds busyWait) {
  const auto giveUp = std::chrono::steady_clock::now() + busyWait;
  for (;;) {
    // WAL lets the window read while a CLI run writes. Where the file
    // system cannot share memory SQLite stays with its rollback journal,
    // which is slower under contention but just as safe.
    SetupProblem problem =
        Exec(db, "PRAGMA journal_mode = WAL") ? PrepareSchema(file, db) : DbSetupProblem(file, db);
    if (problem.message.empty() || !problem.busy || std::chrono::steady_clock::now() >= giveUp) {
      return problem;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Opening a FIFO would block on its first read, and SQLite's words for a
// folder are vague; anything but a missing or regular file is refused.
std::string CheckPlainFile(const std::filesystem::path& file) {
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (status.type() == std::filesystem::file_type::not_found) return {};
  if (error) return Problem(file, error.message());
  if (status.type() != std::filesystem::file_type::regular)
    return Problem(file, "not a regular file");
  return {};
}

}  // namespace

// The connection is declared first so that it is closed after the
// statements prepared on it are finalised.
struct HistoryStore::Connection {
  SqliteDb db;
  SqliteStatement insert;
  SqliteStatement selectRecent;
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
        opening.error.message = Problem(file, folderProblem);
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
      opening.error.message = DbProblem(file, db);
      return opening;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, static_cast<int>(busyWait.count()));
    opening.error.message = SetUp(file, db, busyWait).message;
    if (!opening.error.ok()) return opening;

    connection->insert = Prepare(db, kInsert);
    connection->selectRecent = Prepare(db, kSelectRecent);
    if (!connection->insert || !connection->selectRecent) {
      opening.error.message = DbProblem(file, db);
      return opening;
    }
    opening.store.reset(new HistoryStore(file, std::move(connection)));
  } catch (const std::exception& failure) {
    opening.store.reset();
    opening.error.message = Problem(file, failure.what());
  }
  return opening;
}

HistoryError HistoryStore::Record(const HistoryEntry& entry) {
  HistoryError error;
  try {
    const std::lock_guard lock(turn_);
    sqlite3_stmt* insert = connection_->insert.get();
    const StatementTurn turn(insert);
    const std::int64_t time = entry.time != 0 ? entry.time : std::time(nullptr);
    sqlite3_bind_int64(insert, 1, time);
    BindBytes(insert, 2, entry.name);
    BindBytes(insert, 3, entry.path);
    sqlite3_bind_int64(insert, 4, entry.size);
    sqlite3_bind_int(insert, 5, entry.succeeded ? 1 : 0);
    BindBytes(insert, 6, entry.outcome);
    if (sqlite3_step(insert) != SQLITE_DONE)
      error.message = DbProblem(file_, connection_->db.get());
  } catch (const std::exception& failure) {
    error.message = Problem(file_, failure.what());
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
    int step;
    while ((step = sqlite3_step(select)) == SQLITE_ROW) {
      HistoryEntry& entry = rows.entries.emplace_back();
      entry.time = sqlite3_column_int64(select, 0);
      entry.name = ColumnBytes(select, 1);
      entry.path = ColumnBytes(select, 2);
      entry.size = sqlite3_column_int64(select, 3);
      entry.succeeded = sqlite3_column_int(select, 4) != 0;
      entry.outcome = ColumnBytes(select, 5);
    }
    if (step != SQLITE_DONE) {
      rows.entries.clear();
      rows.error.message = DbProblem(file_, connection_->db.get());
    }
  } catch (const std::exception& failure) {
    rows.entries.clear();
    rows.error.message = Problem(file_, failure.what());
  }
  return rows;
}

}  // namespace velmora
