#pragma once

#include <sqlite3.h>

#include <memory>

namespace velmora {

// Owners for an SQLite connection and its prepared statements. A statement
// must be finalised before its connection closes, so a holder declares the
// connection first: members are destroyed in reverse order.
struct SqliteClose {
  // sqlite3_close_v2 defers the close until the last statement is gone
  // instead of failing, so an out-of-order teardown still frees everything.
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct SqliteFinalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

using SqliteDb = std::unique_ptr<sqlite3, SqliteClose>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalize>;

}  // namespace velmora
