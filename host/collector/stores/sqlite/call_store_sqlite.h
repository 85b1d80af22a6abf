// Delivered calls in an SQLite database: one table keyed on number, called
// number, start and duration, so that a call a later poll returns again is
// stored once; a delivery of a stored call with another amount is kept in
// call_conflicts. One transaction per poll, its calls written batch by
// batch; a call counts as stored only once the poll has committed, and a
// commit returns only once a power cut can no longer take it back.
#ifndef KALVENOR_HOST_CALL_STORE_SQLITE_H_
#define KALVENOR_HOST_CALL_STORE_SQLITE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/collector/stores/call_store.h"
#include "host/reference/export/stored_calls.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kalvenor::host {

class SqliteCallStore final : public CallStore, public StoredCalls {
 public:
  SqliteCallStore() = default;
  ~SqliteCallStore() override;
  SqliteCallStore(const SqliteCallStore&) = delete;
  SqliteCallStore& operator=(const SqliteCallStore&) = delete;

  // Opens or creates the database (a new file with mode 0600, never through
  // a symbolic link) and its tables (a file whose tables are not the host's
  // is refused), and makes sure it can be written: a
  // read-only file, folder or file system is refused. False with a message.
  // Refused too, so that nothing is written into them: an empty file that
  // stood at the path before (made_by_caller: the caller made it just now,
  // so it is new), a file of the host that lost its calls table, and, when
  // the last run did not end cleanly (its marker, or a journal left
  // behind), a file that SQLite's integrity check finds damaged.
  // The waits for another process's lock add up to busy_ms at most, from
  // here to the first poll and then within each poll (PollBegins).
  bool Open(const std::string& path, std::string* error, int busy_ms = 5000, bool made_by_caller = false);
  // After a failed Open: its cause was a full file system, which heals.
  bool disk_full() const { return disk_full_; }

  // The calls are numbered by seq, in the order they were stored. A failed batch's cause is
  // SQLite's, e.g. "database or disk is full".
  bool StoreBatch(const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes) override;
  bool HoldsPollTransaction() const override { return true; }
  bool EndPoll() override;
  void PollBegins() override;
  std::string Vanished() override;
  bool LastMark(int64_t* mark) override;
  bool ForEachStoredAfter(int64_t mark, const std::function<void(const CallRow&)>& take, int64_t* last) override;
  bool ForEachStoredBackFrom(int64_t mark, const std::function<bool(int64_t, const CallRow&)>& take) override;
  bool ReadFileMark(const std::string& file, bool* found, int64_t* mark, int64_t* size) override;
  bool WriteFileMark(const std::string& file, int64_t mark, int64_t size) override;
  bool FileMarkNames(std::vector<std::string>* files) override;
  bool RenameFileMark(const std::string& from, const std::string& to) override;
  const std::string& LastError() const override { return last_error_; }
  // After Open: that the file was upgraded to this host's schema, or empty.
  std::string TakeNote() override { return std::exchange(note_, std::string()); }
  const std::string& path() const override { return path_; }

 private:
  bool StoreOne(const CallRow& call, StoreOutcome* outcome);
  bool Execute(const char* sql);
  static int BusyWait(void* self, int tries);
  bool Refuse(const std::string& message, std::string* error);
  bool CheckFile(bool new_file, bool journal_left, std::string* error);
  bool MarkRunning(std::string* error);
  void MarkCleanEnd();
  bool PrepareStatements(std::string* error);
  bool Step(sqlite3_stmt* statement);
  // Runs a query of calls with the mark as its one parameter, passing each
  // row while take returns true.
  bool ForEachCall(const char* sql, int64_t mark, const std::function<bool(int64_t, const CallRow&)>& take);
  void Fail();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* amount_ = nullptr;
  sqlite3_stmt* conflict_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  bool in_transaction_ = false;
  int busy_ms_ = 0;
  int wait_left_ms_ = 0;     // of the waits' budget, until PollBegins renews it
  bool disk_full_ = false;
  bool running_ = false;     // the run marker is set: a clean end sets the other
  bool lost_ = false;        // the file was found emptied: nothing more goes into it
  std::string lost_because_;
  std::string path_;
  std::string last_error_;
  std::string note_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_CALL_STORE_SQLITE_H_
