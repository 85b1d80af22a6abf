/*
 * Stores batches of calls in PostgreSQL and reads calls and file marks back, all under the key in
 * server_ and over the one connection db_. Open has to succeed first; it sets opened_, without
 * which SendBatch refuses. A batch then passes through SendBatch, Pump and FinishBatch, where
 * flight_ does the work. While fresh_ is set, a sample of the batch is looked up under other keys
 * before anything is sent. Reading goes in rounds, each a query from the mark that the round
 * before reached.
 */
#include "host/collector/stores/postgres/call_store_postgres.h"

#include <algorithm>

#include "host/collector/stores/db_target.h"
#include "host/collector/stores/postgres/postgres_batch.h"
#include "host/collector/stores/postgres/postgres_blockers.h"
#include "host/collector/stores/postgres/postgres_conninfo.h"
#include "host/collector/stores/postgres/postgres_encoding.h"
#include "host/collector/stores/postgres/postgres_other_key.h"
#include "host/collector/stores/postgres/postgres_schema.h"
#include "host/collector/stores/postgres/postgres_statements.h"

namespace kalvenor::host {
namespace {

// The start's statements wait at most this long for a lock: an upgrade
// queued behind a reader's transaction would hold every later reader of
// the table behind it.
constexpr char kStartLockTimeout[] = "SET lock_timeout = '2s'";

// lock_not_available; query_canceled (a statement time-out), and a
// deadlock or serialization failure, which a new try may not meet.
PostgresCallStore::OpenFailure FailureOf(const PostgresConnection& db) {
  using Failure = PostgresCallStore::OpenFailure;
  const std::string& state = db.last_state();
  if (state == "55P03") return Failure::kLocked;
  if (db.SessionFault() || state == "57014" || state == "40001" || state == "40P01") return Failure::kLost;
  return Failure::kRefused;
}

}  // namespace

// Members are destroyed in reverse order, so flight_, which is built on db_, goes while the
// connection object still exists.
PostgresCallStore::~PostgresCallStore() = default;

const std::string& PostgresCallStore::LastError() const { return db_.last_error(); }

std::string PostgresCallStore::TakeNote() { return db_.TakeNote(); }

bool PostgresCallStore::Open(const std::string& conninfo, const std::string& server, std::string* error,
                             const std::vector<std::string>& former_servers) {
  conninfo_ = MaskSecrets(conninfo);
  db_.SetName(conninfo_);
  // The early returns below for a secret or a bad schema name rely on this value: a person must
  // fix those.
  failure_ = OpenFailure::kRefused;
  server_ = server;
  // The string is read by libpq itself, so that every form it accepts is
  // checked for a secret; messages show it masked.
  std::string refusal = FindSecret(conninfo);
  if (refusal.empty()) refusal = CheckSchemaName(schema_);
  if (!refusal.empty()) {
    *error = refusal;
    return false;
  }
  db_.SetSchema(schema_);
  std::string why;
  if (!db_.Connect(ConnectionParameters(conninfo), &why)) {
    if (Unreachable(why)) failure_ = OpenFailure::kUnreachable;
    *error = "cannot connect to the database " + conninfo_ + ": " + MaskSecrets(why);
    return false;
  }
  std::string problem;
  // The first step that fails ends the chain, and problem stays empty only when none did. The lock
  // time-out is set before PrepareSchema and reset right after it, so later batches do not run
  // under it.
  if (!db_.SetUpSession()) {
    problem = db_.last_error();
  } else if (!EncodingHoldsCodePage1250(db_)) {
    problem = db_.last_error();
  } else if (!db_.Command(kStartLockTimeout)) {
    problem = db_.last_error();
  } else if (PrepareSchema(db_, {schema_, url_.empty() ? server : url_}, &server_, former_servers, &problem) &&
             (!db_.Command("RESET lock_timeout") || !db_.PrepareStatements() ||
              !KeyHoldsNoCalls(db_, server_, &fresh_))) {
    // Reached only when PrepareSchema succeeded; its own failure is reported through problem
    // directly. KeyHoldsNoCalls comes after it because PrepareSchema may put another key into
    // server_.
    problem = db_.last_error();
  }
  if (!problem.empty()) {
    // Read before LockHolders uses the same connection, which could replace the state of the
    // failure.
    failure_ = FailureOf(db_);
    if (failure_ == OpenFailure::kLocked) {
      const std::string holders = LockHolders(db_, false);
      problem += holders.empty() ? "" : "; the lock is " + holders;
    }
    *error = "cannot prepare the database " + conninfo_ + ": " + problem;
    return false;
  }
  opened_ = true;
  return true;
}

bool PostgresCallStore::StoreBatch(const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes) {
  // When SendBatch fails, FinishBatch is not called and outcomes keeps what it held.
  return SendBatch(calls) && FinishBatch(calls, outcomes);
}

bool PostgresCallStore::SendBatch(const std::vector<CallRow>& calls) {
  if (!opened_) {
    db_.SetError("the database is not open");
    return false;
  }
  // FinishBatch makes the same test, so flight_ is never asked to finish a batch it was not sent.
  if (calls.empty()) return true;
  // A connection given up after a stop or the time limit is made again.
  if (db_.get() == nullptr && !db_.Reconnect()) return false;
  if (fresh_ && !CheckOtherKeys(calls)) return false;
  // Send reports nothing here: a failure from now on shows in FinishBatch.
  flight_.Send(server_, calls);
  return true;
}

bool PostgresCallStore::CheckOtherKeys(const std::vector<CallRow>& calls) {
  // The batch's first calls tell: a small look-up, sent whole at once.
  const std::vector<CallRow> first(calls.begin(), calls.begin() + std::min<size_t>(calls.size(), kOtherKeySample));
  BuildArrays(first, arrays_);
  std::string refusal;
  // A connection lost since the last batch is made again once, as the
  // batch itself would be.
  bool looked = FindOtherKey(db_, server_, arrays_, first.size(), &refusal);
  if (!looked && db_.Reconnect()) looked = FindOtherKey(db_, server_, arrays_, first.size(), &refusal);
  // fresh_ stays set after a failed look-up, and after a refusal below, so the next batch is
  // looked up again before it can be stored.
  if (!looked) return false;
  if (!refusal.empty()) {
    db_.SetError(refusal);
    return false;
  }
  fresh_ = false;
  return true;
}

// Moves the batch in flight on while the host receives the next.
void PostgresCallStore::Pump() { flight_.Pump(); }

bool PostgresCallStore::FinishBatch(const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes) {
  outcomes->clear();
  if (calls.empty()) return true;
  return flight_.Finish(calls, outcomes);
}

bool PostgresCallStore::LastMark(int64_t* rowid) {
  const char* const values[] = {server_.c_str()};
  PGresult* result = db_.Run(kLastId.name, kLastId.parameters, values);
  if (result == nullptr) return false;
  *rowid = PQntuples(result) == 1 ? ReadInteger(result, 0, 0) : 0;
  PQclear(result);
  return true;
}

// Asks again from the last id taken until a round brings no call. If a round gave two rows, ids 5,
// 6 and 7 after mark 4 would come as 5 and 6, then 7, then an empty round. On failure last still
// names the last call taken, so the caller knows how far it got.
bool PostgresCallStore::ForEachStoredAfter(int64_t after, const std::function<void(const CallRow&)>& take,
                                           int64_t* last) {
  *last = after;
  bool more = true;
  while (more) {
    more = false;
    const bool ok = ForEachInBatch(kStoredAfter.name, *last, [&take, last, &more](int64_t id, const CallRow& call) {
      take(call);
      *last = id;
      more = true;
      return true;
    });
    if (!ok) return false;
  }
  return true;
}

bool PostgresCallStore::ForEachStoredBackFrom(int64_t mark, const std::function<bool(int64_t, const CallRow&)>& take) {
  bool more = true;
  bool stopped = false;
  while (more && !stopped) {
    more = false;
    const bool ok = ForEachInBatch(kStoredBackFrom.name, mark, [&](int64_t id, const CallRow& call) {
      more = true;
      // The mark itself is included in a round, so the next one starts one below: after ids 9 and
      // 8 it asks from 7. This needs the statement to give ids in falling order.
      mark = id - 1;
      // A stop asked for by take is a success: both loops end and the method returns true.
      stopped = !take(id, call);
      return !stopped;
    });
    if (!ok) return false;
  }
  return true;
}

// One batch of a query of calls after or up to a mark.
bool PostgresCallStore::ForEachInBatch(const char* statement, int64_t mark,
                                       const std::function<bool(int64_t, const CallRow&)>& take) {
  const std::string from = std::to_string(mark);
  const char* const values[] = {server_.c_str(), from.c_str()};
  PGresult* result = db_.Run(statement, 2, values);
  if (result == nullptr) return false;
  const int rows = PQntuples(result);
  for (int row = 0; row < rows; ++row) {
    // The column numbers below are fixed, so both statements run through here must select id,
    // start, duration, number, called and the two amount columns in this order.
    CallRow call;
    call.start = PQgetvalue(result, row, 1);
    call.duration_seconds = ReadInteger(result, row, 2);
    call.number = PQgetvalue(result, row, 3);
    call.called = PQgetvalue(result, row, 4);
    call.amount = ReadAmount(result, row, 5, 6);
    if (!take(ReadInteger(result, row, 0), call)) break;
  }
  // The texts from PQgetvalue belong to result, so it is freed only after the loop, also when take
  // ended it early.
  PQclear(result);
  return true;
}

bool PostgresCallStore::ReadFileMark(const std::string& file, bool* found, int64_t* rowid, int64_t* size) {
  *found = false;
  const char* const values[] = {server_.c_str(), file.c_str()};
  PGresult* result = db_.Run(kReadMark.name, kReadMark.parameters, values);
  if (result == nullptr) return false;
  // No row is no error: the method returns true with found false, and leaves rowid and size
  // untouched.
  if (PQntuples(result) == 1) {
    *found = true;
    *rowid = ReadInteger(result, 0, 0);
    *size = ReadInteger(result, 0, 1);
  }
  PQclear(result);
  return true;
}

bool PostgresCallStore::WriteFileMark(const std::string& file, int64_t rowid, int64_t size) {
  const std::string id = std::to_string(rowid);
  const std::string bytes = std::to_string(size);
  const char* const values[] = {server_.c_str(), file.c_str(), id.c_str(), bytes.c_str()};
  PGresult* result = db_.Run(kWriteMark.name, kWriteMark.parameters, values);
  // PQclear accepts null, so a failed Run needs no branch of its own.
  PQclear(result);
  return result != nullptr;
}

bool PostgresCallStore::FileMarkNames(std::vector<std::string>* files) {
  // Emptied before the query, so that a failure leaves no names from an earlier call.
  files->clear();
  const char* const values[] = {server_.c_str()};
  PGresult* result = db_.Run(kMarkNames.name, kMarkNames.parameters, values);
  if (result == nullptr) return false;
  for (int row = 0; row < PQntuples(result); ++row) files->emplace_back(PQgetvalue(result, row, 0));
  PQclear(result);
  return true;
}

bool PostgresCallStore::RenameFileMark(const std::string& from, const std::string& to) {
  const char* const values[] = {server_.c_str(), from.c_str(), to.c_str()};
  PGresult* result = db_.Run(kRenameMark.name, kRenameMark.parameters, values);
  PQclear(result);
  // True says that the statement ran, not that a mark was renamed: the number of rows changed is
  // not looked at.
  return result != nullptr;
}

}  // namespace kalvenor::host
