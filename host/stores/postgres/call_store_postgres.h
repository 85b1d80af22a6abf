// Delivered calls in a PostgreSQL database, through libpq. Many hosts may
// share one database: the key holds the AOC server a call came from beside
// number, called number, start and duration, and INSERT ... ON CONFLICT DO
// NOTHING stores each call once however many hosts and polls deliver it.
// The tables are created when missing (under an advisory lock, so that
// hosts starting together do not race) and checked when present. A lost
// connection fails the poll that meets it; the next poll connects again.
#ifndef KALVENOR_HOST_CALL_STORE_POSTGRES_H_
#define KALVENOR_HOST_CALL_STORE_POSTGRES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/stores/call_store.h"
#include "host/stores/postgres/call_store_postgres_wait.h"

struct pg_conn;
struct pg_result;

namespace kalvenor::host {

class PostgresCallStore final : public CallStore {
 public:
  PostgresCallStore() = default;
  ~PostgresCallStore() override;
  PostgresCallStore(const PostgresCallStore&) = delete;
  PostgresCallStore& operator=(const PostgresCallStore&) = delete;

  // Connects with the connection string (a URI or key-value string; the
  // password only from libpq's password file or PGPASSWORD: a string that
  // holds one is refused), then creates or checks the tables and checks the
  // rights the host needs. server names the AOC server whose calls this
  // host stores (its key). Rows stored under a former key (of hosts before
  // the canonical form, or before a name was set) are moved to server in
  // the schema transaction, and TakeNote says how many. False with a
  // message (never holding a password).
  bool Open(const std::string& conninfo, const std::string& server, std::string* error,
            const std::vector<std::string>& former_servers = {});

  // The calls are numbered by their id; the export of a calls file follows
  // the calls of this host's server.
  bool StoreBatch(const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes) override;
  // The batch goes to the server at once, and the host reads the answer
  // before the next batch: the transfer goes on while the server works.
  bool SendBatch(const std::vector<CallRow>& calls) override;
  void Pump() override;
  bool FinishBatch(const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes) override;
  bool LastRowid(int64_t* rowid) override;
  bool ForEachStoredAfter(int64_t after, const std::function<void(const CallRow&)>& take, int64_t* last) override;
  bool ReadExportMark(const std::string& file, bool* found, int64_t* rowid, int64_t* size) override;
  bool WriteExportMark(const std::string& file, int64_t rowid, int64_t size) override;
  const std::string& LastError() const override { return last_error_; }
  std::string TakeNote() override;
  const std::string& path() const override { return conninfo_; }

  // A stop request that ends any wait on the database within a fraction of
  // a second (the poll then fails with that cause); set before Open.
  void SetStopCheck(bool (*stop)()) { limits_.stop = stop; }

  // After a failed Open: whether the server could not be reached (it may
  // come up later: try again), as against what a person must fix.
  bool unreachable() const { return unreachable_; }

 private:
  bool Prepare();
  bool Connect(std::string* why);
  // Waits for the answer to what was sent (sent false: sending failed);
  // gives the connection up when a stop or the time limit ends the wait.
  pg_result* Await(bool sent);
  pg_result* Exec(const char* sql);
  pg_result* ExecParams(const char* sql, int count, const char* const* values);
  bool SetUpSession();
  bool PrepareSchema(std::string* problem);
  bool CheckSchema(std::string* problem);
  bool CheckVersion(std::string* problem);
  void BuildArrays(const std::vector<CallRow>& calls);
  bool StoreSeenLate(const CallRow& call, StoreOutcome* outcome);
  bool MoveFormerKey(const std::string& former, std::string* problem);
  // Runs a command without parameters; false with LastError set.
  bool Command(const char* sql);
  // Runs a prepared statement with text parameters (null: SQL NULL); the
  // result, or null with LastError set.
  pg_result* Run(const char* name, int count, const char* const* values);
  void Fail(pg_result* result);
  // After a failure: makes the connection again when it was lost.
  bool Reconnect();

  pg_conn* conn_ = nullptr;
  std::string conninfo_;
  std::string server_;
  std::vector<std::string> former_servers_;
  std::string last_error_;
  std::string wait_error_;
  std::vector<std::string> keywords_;
  std::vector<std::string> values_;
  WaitLimits limits_;
  bool unreachable_ = false;
  bool sent_ = false;        // a batch was sent and its answer is not read yet
  std::string arrays_[5];    // the batch in flight, to send again after a reconnect
  std::string note_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_CALL_STORE_POSTGRES_H_
