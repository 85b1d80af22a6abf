// Delivered calls in an SQLite database: one table keyed on number, called
// number, start and duration, so that a call a later poll returns again is
// stored once. One transaction per poll; a call counts as stored only once
// its transaction has committed.
#ifndef KALVENOR_HOST_CALL_STORE_SQLITE_H_
#define KALVENOR_HOST_CALL_STORE_SQLITE_H_

#include <cstdint>
#include <functional>
#include <string>

#include "host/call_row.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kalvenor::host {

enum class StoreResult {
  kNew,            // added to the open transaction
  kAlreadyStored,  // held already, with the same amount
  kConflict,       // held already, with another amount (the stored one is kept)
  kError,          // not stored; LastError says why
};

class SqliteCallStore {
 public:
  SqliteCallStore() = default;
  ~SqliteCallStore();
  SqliteCallStore(const SqliteCallStore&) = delete;
  SqliteCallStore& operator=(const SqliteCallStore&) = delete;

  // Opens or creates the database (a new file with mode 0600, never through
  // a symbolic link) and its table, and makes sure it can be written: a
  // read-only file, folder or file system is refused. False with a message.
  // A write waits up to busy_ms for another process's lock.
  bool Open(const std::string& path, std::string* error, int busy_ms = 5000);

  // Begins the poll's transaction; commits one that is still open first.
  bool Begin();
  // Without an open transaction (Begin failed, or the database rolled the
  // transaction back after an error) nothing is stored: kError. For a
  // conflict, stored_amount gets the amount the database holds.
  StoreResult Insert(const CallRow& call, double* stored_amount = nullptr);
  bool in_transaction() const { return in_transaction_; }
  // Commits the open transaction, if any. On failure it is rolled back and
  // LastError holds the database's cause (e.g. "database or disk is full").
  bool Commit();

  // The highest rowid of the stored calls (0 when there is none); calls
  // are numbered in the order they were stored.
  bool LastRowid(int64_t* rowid);
  // Passes every stored call with a rowid above after, in the order they
  // were stored; *last gets the highest rowid passed (after, when none).
  bool ForEachStoredAfter(int64_t after, const std::function<void(const CallRow&)>& take, int64_t* last);

  // How far a calls file holds the stored calls: the rowid of the last call
  // written to it, and the file's size after that write.
  bool ReadExportMark(const std::string& file, bool* found, int64_t* rowid, int64_t* size);
  bool WriteExportMark(const std::string& file, int64_t rowid, int64_t size);

  // The cause of the last failure, for the log.
  const std::string& LastError() const { return last_error_; }
  const std::string& path() const { return path_; }

 private:
  bool Execute(const char* sql);
  bool Step(sqlite3_stmt* statement);
  void Fail();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* amount_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  bool in_transaction_ = false;
  std::string path_;
  std::string last_error_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_CALL_STORE_SQLITE_H_
