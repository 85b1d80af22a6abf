#include "host/collector/stores/sqlite/call_store_sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>

#include "host/collector/stores/sqlite/call_store_sqlite_schema.h"
#include "host/collector/stores/sqlite/sqlite_file_state.h"
#include "host/reference/system/files.h"

namespace kalvenor::host {
namespace {

constexpr char kInsert[] =
    "INSERT OR IGNORE INTO calls (start, duration_s, number, called, amount) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr char kStoredAmount[] =
    "SELECT amount FROM calls WHERE start = ?1 AND duration_s = ?2 AND number = ?3 AND called = ?4";
// A conflicting delivery is kept once per delivered amount.
constexpr char kKeepConflict[] =
    "INSERT INTO call_conflicts (start, duration_s, number, called, stored_amount, delivered_amount, delivered_at)"
    " SELECT ?1, ?2, ?3, ?4, ?5, ?6, strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE NOT EXISTS (SELECT 1 FROM"
    " call_conflicts WHERE start = ?1 AND duration_s = ?2 AND number = ?3 AND called = ?4 AND delivered_amount IS ?6)";
constexpr char kLastRowid[] = "SELECT ifnull(max(seq), 0) FROM calls";
constexpr char kStoredAfter[] =
    "SELECT seq, start, duration_s, number, called, amount FROM calls WHERE seq > ?1 ORDER BY seq";
constexpr char kStoredBackFrom[] =
    "SELECT seq, start, duration_s, number, called, amount FROM calls WHERE seq <= ?1 ORDER BY seq DESC";
constexpr char kReadMark[] = "SELECT last_rowid, size FROM calls_file_export WHERE file = ?1";
constexpr char kWriteMark[] = "INSERT OR REPLACE INTO calls_file_export (file, last_rowid, size) VALUES (?1, ?2, ?3)";
constexpr char kMarkNames[] = "SELECT file FROM calls_file_export ORDER BY file";
constexpr char kRenameMark[] = "UPDATE calls_file_export SET file = ?2 WHERE file = ?1";
constexpr char kHasCalls[] = "SELECT count(*) FROM main.sqlite_master WHERE type = 'table' AND name = 'calls'";

std::string WriteMarker(int marker) { return "PRAGMA main.user_version = " + std::to_string(marker); }

// The texts are bound without a copy (SQLITE_STATIC): the call outlives
// the statement's step, and every parameter is bound again before the next.
void BindKey(sqlite3_stmt* statement, const CallRow& call) {
  sqlite3_bind_text(statement, 1, call.start.data(), static_cast<int>(call.start.size()), SQLITE_STATIC);
  sqlite3_bind_int64(statement, 2, call.duration_seconds);
  sqlite3_bind_text(statement, 3, call.number.data(), static_cast<int>(call.number.size()), SQLITE_STATIC);
  sqlite3_bind_text(statement, 4, call.called.data(), static_cast<int>(call.called.size()), SQLITE_STATIC);
}

// Amounts that are not numbers are stored as NULL.
void BindAmount(sqlite3_stmt* statement, int index, double amount) {
  if (std::isnan(amount)) {
    sqlite3_bind_null(statement, index);
  } else {
    sqlite3_bind_double(statement, index, amount);
  }
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text),
                                       static_cast<size_t>(sqlite3_column_bytes(statement, column)))
                         : std::string();
}

// Amounts that are not numbers are stored as NULL.
double ColumnAmount(sqlite3_stmt* statement, int column) {
  return sqlite3_column_type(statement, column) == SQLITE_NULL ? std::nan("") : sqlite3_column_double(statement, column);
}

bool SameAmount(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

SqliteCallStore::~SqliteCallStore() {
  if (db_ == nullptr) return;
  EndPoll();
  for (sqlite3_stmt* statement : {insert_, amount_, conflict_, begin_, commit_}) sqlite3_finalize(statement);
  MarkCleanEnd();
  sqlite3_close(db_);
}

void SqliteCallStore::Fail() { last_error_ = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory"; }

bool SqliteCallStore::Refuse(const std::string& message, std::string* error) {
  disk_full_ = db_ != nullptr && SqliteDiskFull(db_);
  *error = message;
  return false;
}

// Waits for another process's lock in growing pauses, as SQLite's own busy
// time-out does, but from one budget: the waits of a poll (its batches, its
// commit, the calls file's read-back and mark) add up to busy_ms at most,
// so that the host never goes longer than that without calling back.
int SqliteCallStore::BusyWait(void* self, int tries) {
  static constexpr int kPauses[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  auto* store = static_cast<SqliteCallStore*>(self);
  if (store->wait_left_ms_ <= 0) return 0;
  const int last = static_cast<int>(std::size(kPauses)) - 1;
  const int pause = std::min(kPauses[std::min(tries, last)], store->wait_left_ms_);
  const auto start = std::chrono::steady_clock::now();
  sqlite3_sleep(pause);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  store->wait_left_ms_ -= std::max(pause, static_cast<int>(waited.count()));
  return 1;
}

bool SqliteCallStore::Open(const std::string& path, std::string* error, int busy_ms, bool made_by_caller) {
  path_ = path;
  busy_ms_ = busy_ms;
  wait_left_ms_ = busy_ms;
  disk_full_ = false;
  // An empty file is a new database only when nothing stood at the path
  // before: one that stood there may be a database emptied by mistake.
  const bool new_file = made_by_caller || !PathExists(path);
  // SQLite would create the file with mode 0644; its journal takes the
  // database's mode.
  if (!CreatePrivateFile("database", path, error)) return false;
  // Without SQLite's count of its memory (a lock per allocation), and the
  // connection without its own lock: one thread at a time uses it (the
  // store's thread hands it back before the host's thread goes on). They
  // save 9 % and 5 % of the instructions per stored call (bench/README.md).
  // The count can only be turned off before SQLite's first use in the
  // process.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    Fail();
    return Refuse("cannot open the database " + path + ": " + last_error_, error);
  }
  sqlite3_busy_handler(db_, &SqliteCallStore::BusyWait, this);
  // Asked before the first read, which rolls such a journal back.
  const bool journal_left = SqliteJournalLeft(db_);
  // A poll's calls go in one transaction. The calls' key begins with the
  // start, so a poll's new calls go to the end of the table's and the
  // key's B-trees: the pages a poll changes are the last few, and a small
  // page cache suffices (what does not fit is written to the file before
  // the commit, behind the rollback journal: a crash still rolls the whole
  // poll back). The rollback journal with synchronous EXTRA makes every
  // commit durable before the host moves on: the commit is the journal's
  // deletion, and EXTRA syncs the folder after it (FULL does not, so a
  // power cut could bring the journal back and roll a counted poll back);
  // see docs/operations.md. A new file gets pages of 16 KiB: fewer pages to
  // split and find per call, 5 % of a poll's time with SQLite
  // (bench/README.md); a file made before keeps its own.
  if (!Execute("PRAGMA page_size = 16384") || !Execute("PRAGMA cache_size = -2048") ||
      !Execute("PRAGMA journal_mode = DELETE") || !Execute("PRAGMA synchronous = EXTRA")) {
    return Refuse("cannot prepare the database " + path + ": " + last_error_, error);
  }
  if (!CheckFile(new_file, journal_left, error)) return false;
  std::string problem;
  bool foreign = false;
  bool full = false;
  if (!PrepareSqliteSchema(db_, &problem, &foreign, &note_, &full)) {
    Refuse((foreign ? "cannot use the database " : "cannot prepare the database ") + path + ": " + problem, error);
    disk_full_ = full;
    return false;
  }
  if (!note_.empty()) note_ = "the database " + path + " was " + note_;
  if (!MarkRunning(error) || !PrepareStatements(error)) return false;
  return true;
}

// Refuses a file that no write may touch: an empty one that stood there
// before, one that was the host's and lost its tables, or, after a run
// that did not end cleanly, one that SQLite's check finds damaged.
bool SqliteCallStore::CheckFile(bool new_file, bool journal_left, std::string* error) {
  const std::string restore =
      "restore it from a copy (see \"Recovering after a crash\" in docs/operations.md)";
  int64_t size = -1;
  if (SqliteFileSize(db_, &size) && size == 0) {
    if (new_file) return true;
    return Refuse("the database " + path_ +
                      " is an empty file: kalvenor-host makes a new database only where no file stands, so that "
                      "a database emptied by mistake is not taken for a new one; " +
                      restore + ", or remove the file if it is to be a new database",
                  error);
  }
  int marker = 0;
  if (!ReadSqliteMarker(db_, &marker, &last_error_)) {
    return Refuse("cannot read the database " + path_ + ": " + last_error_, error);
  }
  const bool ours = marker == kSqliteRunning || marker == kSqliteEndedCleanly;
  if (journal_left || marker != kSqliteEndedCleanly) {
    std::string problems;
    bool ran = true;
    if (!CheckSqliteIntegrity(db_, &problems, &ran)) {
      if (!ran) return Refuse("cannot check the database " + path_ + ": " + problems, error);
      return Refuse("the database " + path_ + " is damaged (SQLite's integrity check: " + problems +
                        "); kalvenor-host writes nothing into it: keep the file, and " + restore +
                        ", or read what it still holds into a new file with sqlite3's .dump",
                    error);
    }
  }
  if (ours) {
    sqlite3_stmt* query = nullptr;
    bool has_calls = false;
    const bool read = sqlite3_prepare_v2(db_, kHasCalls, -1, &query, nullptr) == SQLITE_OK &&
                      sqlite3_step(query) == SQLITE_ROW;
    if (read) has_calls = sqlite3_column_int(query, 0) > 0;
    sqlite3_finalize(query);
    if (!read) {
      Fail();
      return Refuse("cannot read the database " + path_ + ": " + last_error_, error);
    }
    if (!has_calls) {
      return Refuse("the database " + path_ +
                        " was kalvenor-host's but holds no calls table any more (it was emptied); " + restore +
                        ", or remove the file if it is to be a new database",
                    error);
    }
  }
  return true;
}

// The marker of a run that has the file open, committed: also a write that
// needs the journal, so a folder in which the journal cannot be made shows
// here and not at the first poll's commit.
bool SqliteCallStore::MarkRunning(std::string* error) {
  if (!Execute(WriteMarker(kSqliteRunning).c_str())) {
    return Refuse("cannot write the database " + path_ + ": " + last_error_, error);
  }
  running_ = true;
  return true;
}

// The marker of a clean end, after the last commit; never into a file that
// was found emptied, which would make it a database again.
void SqliteCallStore::MarkCleanEnd() {
  int64_t size = -1;
  if (!running_ || lost_ || !SqliteFileSize(db_, &size) || size == 0) return;
  Execute(WriteMarker(kSqliteEndedCleanly).c_str());
}

bool SqliteCallStore::PrepareStatements(std::string* error) {
  if (sqlite3_prepare_v2(db_, kInsert, -1, &insert_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, kStoredAmount, -1, &amount_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, kKeepConflict, -1, &conflict_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "BEGIN", -1, &begin_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "COMMIT", -1, &commit_, nullptr) != SQLITE_OK) {
    Fail();
    *error = "cannot prepare the database " + path_ + ": " + last_error_;
    return false;
  }
  return true;
}

bool SqliteCallStore::StoreBatch(const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes) {
  outcomes->clear();
  if (db_ == nullptr || insert_ == nullptr) {
    last_error_ = "the database is not open";
    return false;
  }
  if (!in_transaction_ && !Step(begin_)) return false;
  in_transaction_ = true;
  outcomes->reserve(calls.size());
  for (const CallRow& call : calls) {
    StoreOutcome outcome;
    if (!StoreOne(call, &outcome)) {
      // After some errors (a full disk among them) SQLite has rolled the
      // transaction back already; the cause is kept.
      const std::string cause = last_error_;
      if (!sqlite3_get_autocommit(db_)) Execute("ROLLBACK");
      in_transaction_ = false;
      last_error_ = cause;
      outcomes->clear();
      return false;
    }
    outcomes->push_back(outcome);
  }
  return true;
}

bool SqliteCallStore::EndPoll() {
  if (db_ == nullptr || !in_transaction_) return true;
  in_transaction_ = false;
  // Pages written into a file that was emptied would make a damaged
  // database of it; the poll's calls were counted as lost already.
  if (lost_) {
    Execute("ROLLBACK");
    return true;
  }
  if (Step(commit_)) {
    // The page cache is given back between polls.
    sqlite3_db_release_memory(db_);
    return true;
  }
  // The cause is kept: a rollback would put its own message in its place.
  const std::string cause = last_error_;
  if (!sqlite3_get_autocommit(db_)) Execute("ROLLBACK");
  last_error_ = cause;
  return false;
}

bool SqliteCallStore::StoreOne(const CallRow& call, StoreOutcome* outcome) {
  BindKey(insert_, call);
  BindAmount(insert_, 5, call.amount);
  if (!Step(insert_)) return false;
  if (sqlite3_changes(db_) > 0) {
    outcome->result = StoreResult::kNew;
    return true;
  }
  BindKey(amount_, call);
  double held = call.amount;
  if (sqlite3_step(amount_) == SQLITE_ROW) held = ColumnAmount(amount_, 0);
  sqlite3_reset(amount_);
  outcome->stored_amount = held;
  if (SameAmount(held, call.amount)) {
    outcome->result = StoreResult::kAlreadyStored;
    return true;
  }
  outcome->result = StoreResult::kConflict;
  BindKey(conflict_, call);
  BindAmount(conflict_, 5, held);
  BindAmount(conflict_, 6, call.amount);
  return Step(conflict_);
}

void SqliteCallStore::PollBegins() { wait_left_ms_ = busy_ms_; }

// The file's size is asked of the open file, the table of SQLite (within
// the poll's own transaction, or from the file); an answer that cannot be
// had (another process's lock) says nothing.
std::string SqliteCallStore::Vanished() {
  if (db_ == nullptr) return std::string();
  if (!lost_) {
    int64_t size = -1;
    if (SqliteFileSize(db_, &size) && size == 0) {
      lost_ = true;
      lost_because_ = "was emptied";
    } else {
      sqlite3_stmt* query = nullptr;
      if (sqlite3_prepare_v2(db_, kHasCalls, -1, &query, nullptr) == SQLITE_OK && sqlite3_step(query) == SQLITE_ROW &&
          sqlite3_column_int(query, 0) == 0) {
        lost_ = true;
        lost_because_ = "was emptied (its calls table is gone)";
      }
      sqlite3_finalize(query);
    }
  }
  return lost_because_;
}

bool SqliteCallStore::LastMark(int64_t* rowid) {
  sqlite3_stmt* query = nullptr;
  bool ok = db_ != nullptr && sqlite3_prepare_v2(db_, kLastRowid, -1, &query, nullptr) == SQLITE_OK &&
            sqlite3_step(query) == SQLITE_ROW;
  if (ok) {
    *rowid = sqlite3_column_int64(query, 0);
  } else {
    Fail();
  }
  sqlite3_finalize(query);
  return ok;
}

bool SqliteCallStore::ForEachStoredAfter(int64_t after, const std::function<void(const CallRow&)>& take,
                                         int64_t* last) {
  *last = after;
  return ForEachCall(kStoredAfter, after, [&take, last](int64_t seq, const CallRow& call) {
    take(call);
    *last = seq;
    return true;
  });
}

bool SqliteCallStore::ForEachStoredBackFrom(int64_t mark, const std::function<bool(int64_t, const CallRow&)>& take) {
  return ForEachCall(kStoredBackFrom, mark, take);
}

bool SqliteCallStore::ForEachCall(const char* sql, int64_t mark,
                                  const std::function<bool(int64_t, const CallRow&)>& take) {
  sqlite3_stmt* query = nullptr;
  if (db_ == nullptr || sqlite3_prepare_v2(db_, sql, -1, &query, nullptr) != SQLITE_OK) {
    Fail();
    return false;
  }
  sqlite3_bind_int64(query, 1, mark);
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
    CallRow call;
    call.start = ColumnText(query, 1);
    call.duration_seconds = sqlite3_column_int64(query, 2);
    call.number = ColumnText(query, 3);
    call.called = ColumnText(query, 4);
    call.amount = ColumnAmount(query, 5);
    if (!take(sqlite3_column_int64(query, 0), call)) {
      rc = SQLITE_DONE;
      break;
    }
  }
  if (rc != SQLITE_DONE) Fail();
  sqlite3_finalize(query);
  return rc == SQLITE_DONE;
}

bool SqliteCallStore::ReadFileMark(const std::string& file, bool* found, int64_t* rowid, int64_t* size) {
  *found = false;
  sqlite3_stmt* query = nullptr;
  if (db_ == nullptr || sqlite3_prepare_v2(db_, kReadMark, -1, &query, nullptr) != SQLITE_OK) {
    Fail();
    return false;
  }
  sqlite3_bind_text(query, 1, file.data(), static_cast<int>(file.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(query);
  if (rc == SQLITE_ROW) {
    *found = true;
    *rowid = sqlite3_column_int64(query, 0);
    *size = sqlite3_column_int64(query, 1);
  } else if (rc != SQLITE_DONE) {
    Fail();
  }
  sqlite3_finalize(query);
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

bool SqliteCallStore::WriteFileMark(const std::string& file, int64_t rowid, int64_t size) {
  sqlite3_stmt* statement = nullptr;
  if (db_ == nullptr || sqlite3_prepare_v2(db_, kWriteMark, -1, &statement, nullptr) != SQLITE_OK) {
    Fail();
    return false;
  }
  sqlite3_bind_text(statement, 1, file.data(), static_cast<int>(file.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(statement, 2, rowid);
  sqlite3_bind_int64(statement, 3, size);
  const bool done = sqlite3_step(statement) == SQLITE_DONE;
  if (!done) Fail();
  sqlite3_finalize(statement);
  return done;
}

bool SqliteCallStore::FileMarkNames(std::vector<std::string>* files) {
  files->clear();
  sqlite3_stmt* query = nullptr;
  if (db_ == nullptr || sqlite3_prepare_v2(db_, kMarkNames, -1, &query, nullptr) != SQLITE_OK) {
    Fail();
    return false;
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(query)) == SQLITE_ROW) files->push_back(ColumnText(query, 0));
  if (rc != SQLITE_DONE) Fail();
  sqlite3_finalize(query);
  return rc == SQLITE_DONE;
}

bool SqliteCallStore::RenameFileMark(const std::string& from, const std::string& to) {
  sqlite3_stmt* statement = nullptr;
  if (db_ == nullptr || sqlite3_prepare_v2(db_, kRenameMark, -1, &statement, nullptr) != SQLITE_OK) {
    Fail();
    return false;
  }
  sqlite3_bind_text(statement, 1, from.data(), static_cast<int>(from.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(statement, 2, to.data(), static_cast<int>(to.size()), SQLITE_TRANSIENT);
  const bool done = sqlite3_step(statement) == SQLITE_DONE;
  if (!done) Fail();
  sqlite3_finalize(statement);
  return done;
}

bool SqliteCallStore::Step(sqlite3_stmt* statement) {
  const int rc = sqlite3_step(statement);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) Fail();
  sqlite3_reset(statement);
  return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

bool SqliteCallStore::Execute(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  Fail();
  return false;
}

}  // namespace kalvenor::host
