// Delivered calls in a PostgreSQL database, through libpq. Many hosts may
// share one database: the key holds the AOC server a call came from beside
// number, called number, start and duration, so each call is stored once
// however many hosts and polls deliver it. A batch goes by COPY while the
// batches come back all new, else by INSERT ... ON CONFLICT DO NOTHING,
// each in a short transaction of its own. The schema (version 2) is made
// ready at start (postgres_schema.h). A lost connection fails the poll
// that meets it; the next poll connects again.
#ifndef KALVENOR_HOST_CALL_STORE_POSTGRES_H_
#define KALVENOR_HOST_CALL_STORE_POSTGRES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/collector/stores/call_store.h"
#include "host/reference/export/stored_calls.h"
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

  // A stop request that ends any wait on the database within a fraction of
  // a second (the poll then fails with that cause); set before Open.
  void SetStopCheck(bool (*stop)()) { db_.limits().stop = stop; }

  // After a failed Open: whether the server could not be reached (it may
  // come up later: try again), as against what a person must fix.
  bool unreachable() const { return unreachable_; }

 private:
  // How the batch in flight was sent.
  enum class Sent { kNothing, kCopyAsked, kCopyData, kStatement };

  bool SendStatement();
  // The answer to a batch sent by COPY: true with every call new, or false
  // with *retry when the batch is to go by the statement instead.
  bool FinishCopy(size_t calls, std::vector<StoreOutcome>* outcomes, bool* retry);
  PGresult* FinishStatement(const std::vector<CallRow>& calls, bool retry);
  bool StoreSeenLate(const CallRow& call, StoreOutcome* outcome);
  bool ForEachInBatch(const char* statement, int64_t mark, const std::function<bool(int64_t, const CallRow&)>& take);

  PostgresConnection db_;
  std::string conninfo_;
  std::string server_;
  bool opened_ = false;
  bool unreachable_ = false;
  Sent sent_ = Sent::kNothing;
  // While the batches come back all new, the next goes by COPY.
  bool copy_next_ = true;
  std::string copy_rows_;  // the batch in flight, as COPY rows
  std::string arrays_[5];  // the batch in flight, as arrays, to send again after a reconnect
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_CALL_STORE_POSTGRES_H_
