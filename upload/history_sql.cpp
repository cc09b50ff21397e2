#include "upload/history_sql.h"

#include <ctime>
#include <system_error>

namespace velmora::history_sql {

std::string SelectColumns(int version) {
  return version >= 2 ? "time, name, path, size, succeeded, outcome, destination, deletion"
                      : "time, name, path, size, succeeded, outcome, x'', x''";
}

// instr on BLOBs compares bytes, so the filter has no wildcards to escape
// and a GBK name is searched exactly; lower() folds only ASCII letters.
std::string SelectRecent(int version) {
  return "SELECT " + SelectColumns(version) +
         " FROM uploads"
         " WHERE length(?1) = 0"
         "  OR instr(CAST(lower(name) AS BLOB), CAST(lower(?1) AS BLOB)) > 0"
         "  OR (succeeded AND instr(CAST(lower(outcome) AS BLOB), CAST(lower(?1) AS BLOB)) > 0)"
         " ORDER BY time DESC, id DESC LIMIT ?2";
}

// `succeeded AND outcome = ?1` is the partial index's own condition, so the
// newest match is its last entry rather than the end of a table scan.
std::string SelectByLink(int version) {
  return "SELECT " + SelectColumns(version) +
         " FROM uploads WHERE succeeded AND outcome = ?1 ORDER BY time DESC, id DESC LIMIT 1";
}

void BindBytes(sqlite3_stmt* statement, int index, const Text& bytes) {
  // Zero-length blobs bind as empty, not NULL, so the NOT NULL columns hold.
  sqlite3_bind_blob64(statement, index, bytes.c_str(), bytes.str().size(), SQLITE_TRANSIENT);
}

namespace {

// The entry outlives the step that reads the bytes (StatementTurn rewinds
// and unbinds before the caller lets go of it), so SQLite need not copy.
void BindKept(sqlite3_stmt* statement, int index, const Text& bytes) {
  sqlite3_bind_blob64(statement, index, bytes.c_str(), bytes.str().size(), SQLITE_STATIC);
}

}  // namespace

void BindEntry(sqlite3_stmt* insert, const HistoryEntry& entry) {
  const std::int64_t time = entry.time != 0 ? entry.time : std::time(nullptr);
  sqlite3_bind_int64(insert, 1, time);
  BindKept(insert, 2, entry.name);
  BindKept(insert, 3, entry.path);
  sqlite3_bind_int64(insert, 4, entry.size);
  sqlite3_bind_int(insert, 5, entry.succeeded ? 1 : 0);
  BindKept(insert, 6, entry.outcome);
  BindKept(insert, 7, entry.destination);
  BindKept(insert, 8, entry.deletion);
}

namespace {

Text ColumnBytes(sqlite3_stmt* statement, int column) {
  const void* bytes = sqlite3_column_blob(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  if (bytes == nullptr || size <= 0) return {};
  return Text(std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(size)));
}

}  // namespace

HistoryEntry ReadEntry(sqlite3_stmt* statement) {
  HistoryEntry entry;
  entry.time = sqlite3_column_int64(statement, 0);
  entry.name = ColumnBytes(statement, 1);
  entry.path = ColumnBytes(statement, 2);
  entry.size = sqlite3_column_int64(statement, 3);
  entry.succeeded = sqlite3_column_int(statement, 4) != 0;
  entry.outcome = ColumnBytes(statement, 5);
  entry.destination = ColumnBytes(statement, 6);
  entry.deletion = ColumnBytes(statement, 7);
  return entry;
}

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

SqliteStatement Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
  return SqliteStatement(raw);
}

std::optional<int> QueryInt(sqlite3* db, const char* sql) {
  SqliteStatement statement = Prepare(db, sql);
  if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return std::nullopt;
  return sqlite3_column_int(statement.get(), 0);
}

std::string Problem(const std::filesystem::path& file, std::string_view reason) {
  return "cannot use the upload history " + file.string() + ": " + std::string(reason);
}

bool Busy(sqlite3* db) {
  const int code = sqlite3_errcode(db) & 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

HistoryError DbError(const std::filesystem::path& file, sqlite3* db) {
  HistoryError error;
  error.message = Problem(file, db != nullptr ? sqlite3_errmsg(db) : "out of memory");
  switch (db != nullptr ? sqlite3_errcode(db) & 0xff : SQLITE_NOMEM) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_NOMEM:
      error.retry = true;
      break;
    default:
      break;
  }
  return error;
}

HistoryRows ReadRows(const std::filesystem::path& file, sqlite3* db, sqlite3_stmt* select) {
  HistoryRows rows;
  int step;
  while ((step = sqlite3_step(select)) == SQLITE_ROW) rows.entries.push_back(ReadEntry(select));
  if (step != SQLITE_DONE) {
    rows.entries.clear();
    rows.error = DbError(file, db);
  }
  return rows;
}

std::string CheckPlainFile(const std::filesystem::path& file) {
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (status.type() == std::filesystem::file_type::not_found) return {};
  if (error) return Problem(file, error.message());
  if (status.type() != std::filesystem::file_type::regular)
    return Problem(file, "not a regular file");
  return {};
}

}  // namespace velmora::history_sql
