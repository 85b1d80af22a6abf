/*
 * Keeps calls in one SQLite table whose primary key lets a repeated call pass without a second
 * row. Open prepares the insert, begin and commit statements once, and Begin, Insert and Commit
 * rerun them for each poll. in_transaction_ tells whether a BEGIN still waits for its COMMIT.
 */
#include "host/call_store_sqlite.h"

#include <sqlite3.h>

#include <cmath>

namespace kalvenor::host {
namespace {

constexpr char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS calls ("
    " start TEXT NOT NULL,"
    " duration_s INTEGER NOT NULL,"
    " number TEXT NOT NULL,"
    " called TEXT NOT NULL,"
    " amount REAL,"
    " PRIMARY KEY (number, called, start, duration_s))";
constexpr char kInsert[] =
    "INSERT OR IGNORE INTO calls (start, duration_s, number, called, amount) VALUES (?1, ?2, ?3, ?4, ?5)";

// Suits only statements that return no rows, since SQLITE_ROW counts as failure here. The reset
// readies the statement for its next run.
bool Step(sqlite3_stmt* statement) {
  const int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  return rc == SQLITE_DONE;
}

}  // namespace

SqliteCallStore::~SqliteCallStore() {
  if (db_ == nullptr) return;
  // Closing would roll back an open transaction, so it is committed first. The statements go
  // before the connection, because sqlite3_close refuses while any remain.
  Commit();
  sqlite3_finalize(insert_);
  sqlite3_finalize(begin_);
  sqlite3_finalize(commit_);
  sqlite3_close(db_);
}

bool SqliteCallStore::Open(const std::string& path, std::string* error) {
  // SQLite normally gives a handle even when opening fails; LastError reads the cause from it and
  // the destructor closes it.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    *error = "cannot open the database " + path + ": " + LastError();
    return false;
  }
  sqlite3_busy_timeout(db_, 5000);
  if (!Execute(kCreateTable) ||
      sqlite3_prepare_v2(db_, kInsert, -1, &insert_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "BEGIN", -1, &begin_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "COMMIT", -1, &commit_, nullptr) != SQLITE_OK) {
    *error = "cannot prepare the database " + path + ": " + LastError();
    return false;
  }
  return true;
}

bool SqliteCallStore::Begin() {
  if (db_ == nullptr) return false;
  if (in_transaction_) Commit();
  in_transaction_ = Step(begin_);
  return in_transaction_;
}

StoreResult SqliteCallStore::Insert(const CallRow& call) {
  if (insert_ == nullptr) return StoreResult::kError;
  sqlite3_bind_text(insert_, 1, call.start.data(), static_cast<int>(call.start.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(insert_, 2, call.duration_seconds);
  sqlite3_bind_text(insert_, 3, call.number.data(), static_cast<int>(call.number.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(insert_, 4, call.called.data(), static_cast<int>(call.called.size()), SQLITE_TRANSIENT);
  // A NaN amount is stored as NULL, which amount allows as the only column without NOT NULL.
  if (std::isnan(call.amount)) {
    sqlite3_bind_null(insert_, 5);
  } else {
    sqlite3_bind_double(insert_, 5, call.amount);
  }
  const bool done = Step(insert_);
  sqlite3_clear_bindings(insert_);
  if (!done) return StoreResult::kError;
  // OR IGNORE makes a key clash succeed with 0 rows changed, and the stored row stays as it was.
  return sqlite3_changes(db_) > 0 ? StoreResult::kNew : StoreResult::kAlreadyStored;
}

bool SqliteCallStore::Commit() {
  if (db_ == nullptr || !in_transaction_) return true;
  in_transaction_ = false;
  if (Step(commit_)) return true;
  Execute("ROLLBACK");
  return false;
}

std::string SqliteCallStore::LastError() const {
  return db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
}

bool SqliteCallStore::Execute(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace kalvenor::host
