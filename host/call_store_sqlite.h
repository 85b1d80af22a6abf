// Delivered calls in an SQLite database: one table keyed on number, called
// number, start and duration, so that a call a later poll returns again is
// stored once. One transaction per poll.
#ifndef KALVENOR_HOST_CALL_STORE_SQLITE_H_
#define KALVENOR_HOST_CALL_STORE_SQLITE_H_

#include <string>

#include "host/call_row.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kalvenor::host {

enum class StoreResult { kNew, kAlreadyStored, kError };

class SqliteCallStore {
 public:
  SqliteCallStore() = default;
  ~SqliteCallStore();
  SqliteCallStore(const SqliteCallStore&) = delete;
  SqliteCallStore& operator=(const SqliteCallStore&) = delete;

  // Opens or creates the database and its table. False with a message.
  bool Open(const std::string& path, std::string* error);

  // Begins the poll's transaction; commits one that is still open first.
  bool Begin();
  StoreResult Insert(const CallRow& call);
  // Commits the open transaction, if any.
  bool Commit();

  // The last error of the database, for the log.
  std::string LastError() const;

 private:
  bool Execute(const char* sql);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  bool in_transaction_ = false;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_CALL_STORE_SQLITE_H_
