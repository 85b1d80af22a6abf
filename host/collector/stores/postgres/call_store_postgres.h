// Delivered calls in a PostgreSQL database, through libpq. Many hosts may
// share one database: the key holds the AOC server a call came from beside
// number, called number, start and duration, so each call is stored once
// however many hosts and polls deliver it. Each batch goes in a short
// transaction of its own under its exchange's lock: by COPY when it holds
// no stored call, else by a statement that looks the calls up before it
// inserts (postgres_batch_flight.h). The schema (version 3) is made
// ready at start (postgres_schema.h). A batch that meets a lost session,
// or one that cannot write or was ended by the server, connects again once
// and is sent again; when that fails the poll fails, and the next poll
// connects again.
#ifndef KALVENOR_HOST_CALL_STORE_POSTGRES_H_
#define KALVENOR_HOST_CALL_STORE_POSTGRES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/collector/stores/call_store.h"
#include "host/reference/export/stored_calls.h"
#include "host/collector/stores/postgres/postgres_batch_flight.h"
#include "host/collector/stores/postgres/postgres_connection.h"

namespace kalvenor::host {

class PostgresCallStore final : public CallStore, public StoredCalls {
 public:
  PostgresCallStore() = default;
  ~PostgresCallStore() override;
  PostgresCallStore(const PostgresCallStore&) = delete;
  PostgresCallStore& operator=(const PostgresCallStore&) = delete;

  // Connects with the connection string (a URI or key-value string; the
  // password only from libpq's password file or PGPASSWORD: a string that
  // holds one is refused), then creates or checks the tables and checks the
  // rights the host needs; what waits for a lock there gives up after a
  // short time-out (failure() kLocked, the error naming who holds it), so
  // that readers are not held behind the host. server names the AOC server whose calls this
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
  bool LastMark(int64_t* mark) override;
  bool ForEachStoredAfter(int64_t mark, const std::function<void(const CallRow&)>& take, int64_t* last) override;
  bool ForEachStoredBackFrom(int64_t mark, const std::function<bool(int64_t, const CallRow&)>& take) override;
  bool ReadFileMark(const std::string& file, bool* found, int64_t* mark, int64_t* size) override;
  bool WriteFileMark(const std::string& file, int64_t mark, int64_t size) override;
  bool FileMarkNames(std::vector<std::string>* files) override;
  bool RenameFileMark(const std::string& from, const std::string& to) override;
  const std::string& LastError() const override;
  std::string TakeNote() override;
  const std::string& path() const override { return conninfo_; }
  // Larger batches than the default: each costs three round trips, which a
  // server one network hop away would otherwise wait on (bench/README.md,
  // "PostgreSQL").
  BatchBounds Bounds() const override { return {20000, 8u << 20}; }

  // A stop request that ends any wait on the database within a fraction of
  // a second (the poll then fails with that cause); set before Open.
  void SetStopCheck(bool (*stop)()) { db_.limits().stop = stop; }

  // The schema of the tables (the session searches only it; default
  // public) and the exchange's canonical URL, which a name recorded in the
  // database for it takes the place of (postgres_schema.h); set before Open.
  void SetPlace(const std::string& schema, const std::string& url) {
    schema_ = schema;
    url_ = url;
  }
  // The key the calls are stored under: Open's server, or the name the
  // database holds for the URL.
  const std::string& key() const { return server_; }

  // After a failed Open: what may heal by itself, as against what a person
  // must fix.
  enum class OpenFailure {
    kRefused,      // a person must fix it (rights, tables, the string)
    kUnreachable,  // the server could not be reached (it may come up later)
    kLocked,       // a lock on the tables was not had within the lock time-out (another host's upgrade, a
                   // reader's transaction): try again
    kLost,         // the session was lost or ended, or a statement ran out of time
  };
  OpenFailure failure() const { return failure_; }

 private:
  // False when the batch is refused as stored under another key, or the
  // look-up failed.
  bool CheckOtherKeys(const std::vector<CallRow>& calls);
  bool ForEachInBatch(const char* statement, int64_t mark, const std::function<bool(int64_t, const CallRow&)>& take);

  PostgresConnection db_;
  std::string conninfo_;
  std::string server_;
  std::string schema_ = "public";
  std::string url_;
  bool opened_ = false;
  // The key held no calls at Open: the first batch is looked up under the
  // other keys before it is stored (postgres_other_key.h).
  bool fresh_ = false;
  OpenFailure failure_ = OpenFailure::kRefused;
  PostgresBatchFlight flight_{db_};
  std::string arrays_[5];  // the look-up under the other keys
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_CALL_STORE_POSTGRES_H_
