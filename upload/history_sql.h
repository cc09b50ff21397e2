#pragma once

// What the history's writer (HistoryStore) and reader (HistoryReader) share:
// the table's layout, the queries, and turning rows into entries.

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "upload/history_store.h"
#include "upload/sqlite_handles.h"

namespace velmora::history_sql {

// Raised with PRAGMA user_version whenever the tables change; the writer
// brings an older file up to it and both refuse a newer one.
//   1: time, name, path, size, succeeded, outcome
//   2: + destination, deletion, and an index of links
inline constexpr int kSchemaVersion = 2;

// The columns every query reads, in the order ReadEntry expects. A reader of
// a version 1 file, which it may not bring up to date, reads empty blobs in
// place of the newer columns.
std::string SelectColumns(int version);

// Newest first, filtered as HistoryStore::Recent says; ?1 the filter, ?2 the
// limit.
std::string SelectRecent(int version);

// The newest successful record with the link ?1.
std::string SelectByLink(int version);

// Binds an entry's fields to ?1..?8 of kInsert, stamping the time now
// when it is 0.
void BindEntry(sqlite3_stmt* insert, const HistoryEntry& entry);
inline constexpr const char* kInsert =
    "INSERT INTO uploads(time, name, path, size, succeeded, outcome, destination, deletion)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// The entry at the statement's current row (columns as SelectColumns).
HistoryEntry ReadEntry(sqlite3_stmt* statement);

void BindBytes(sqlite3_stmt* statement, int index, const Text& bytes);

// Runs SQL that returns no rows of interest; false when SQLite refused it.
bool Exec(sqlite3* db, const char* sql);
SqliteStatement Prepare(sqlite3* db, const std::string& sql);
// Reads a single-integer result such as PRAGMA user_version.
std::optional<int> QueryInt(sqlite3* db, const char* sql);

// "cannot use the upload history FILE: REASON".
std::string Problem(const std::filesystem::path& file, std::string_view reason);
// The connection's last error in those words, and whether waiting may mend
// it (locked, read-only, out of disk, an I/O error).
HistoryError DbError(const std::filesystem::path& file, sqlite3* db);
// Whether another connection was in the way of the last call.
bool Busy(sqlite3* db);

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

// Runs a prepared SelectRecent or SelectByLink to the end.
HistoryRows ReadRows(const std::filesystem::path& file, sqlite3* db, sqlite3_stmt* select);

// Opening a FIFO would block on its first read, and SQLite's words for a
// folder are vague; anything but a missing or regular file is refused.
std::string CheckPlainFile(const std::filesystem::path& file);

}  // namespace velmora::history_sql
