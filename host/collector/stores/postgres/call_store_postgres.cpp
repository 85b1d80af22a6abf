#include "host/collector/stores/postgres/call_store_postgres.h"

#include <algorithm>
#include <cstring>
#include <string_view>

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

PostgresCallStore::~PostgresCallStore() = default;

const std::string& PostgresCallStore::LastError() const { return db_.last_error(); }

std::string PostgresCallStore::TakeNote() { return db_.TakeNote(); }

bool PostgresCallStore::Open(const std::string& conninfo, const std::string& server, std::string* error,
                             const std::vector<std::string>& former_servers) {
  conninfo_ = MaskSecrets(conninfo);
  db_.SetName(conninfo_);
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
  if (!db_.SetUpSession()) {
    problem = db_.last_error();
  } else if (!EncodingHoldsCodePage1250(db_)) {
    problem = db_.last_error();
  } else if (!db_.Command(kStartLockTimeout)) {
    problem = db_.last_error();
  } else if (PrepareSchema(db_, {schema_, url_.empty() ? server : url_}, &server_, former_servers, &problem) &&
             (!db_.Command("RESET lock_timeout") || !db_.PrepareStatements() ||
              !KeyHoldsNoCalls(db_, server_, &fresh_))) {
    problem = db_.last_error();
  }
  if (!problem.empty()) {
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
  return SendBatch(calls) && FinishBatch(calls, outcomes);
}

bool PostgresCallStore::SendBatch(const std::vector<CallRow>& calls) {
  sent_ = Sent::kNothing;
  if (!opened_) {
    db_.SetError("the database is not open");
    return false;
  }
  if (calls.empty()) return true;
  // A connection given up after a stop or the time limit is made again.
  if (db_.get() == nullptr && !db_.Reconnect()) return false;
  if (fresh_ && !CheckOtherKeys(calls)) return false;
  if (!copy_next_) {
    BuildArrays(calls, arrays_);
    return SendStatement();
  }
  copy_rows_.clear();
  AppendCopyRows(server_, calls, &copy_rows_);
  // The server answers COPY at once (it is idle between batches); the rows
  // follow, and the answer is read in FinishBatch. What fails here is
  // tried again there, by the statement.
  PGresult* started = db_.Await(PQsendQuery(db_.get(), kCopyBatch) == 1);
  const bool copying = PQresultStatus(started) == PGRES_COPY_IN;
  if (!copying) db_.Fail(started);
  PQclear(started);
  if (!copying) return true;
  if (PQputCopyData(db_.get(), copy_rows_.data(), static_cast<int>(copy_rows_.size())) == 1 &&
      PQputCopyEnd(db_.get(), nullptr) == 1) {
    sent_ = Sent::kCopyData;
    Pump();
  } else {
    // The session is left within the COPY: it is given up, and FinishBatch
    // connects again.
    db_.Fail(nullptr);
    db_.Abandon();
  }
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
  if (!looked) return false;
  if (!refusal.empty()) {
    db_.SetError(refusal);
    return false;
  }
  fresh_ = false;
  return true;
}

bool PostgresCallStore::SendStatement() {
  const char* const values[] = {server_.c_str(),    arrays_[0].c_str(), arrays_[1].c_str(),
                                arrays_[2].c_str(), arrays_[3].c_str(), arrays_[4].c_str()};
  if (PQsendQueryPrepared(db_.get(), kStoreBatch.name, kStoreBatch.parameters, values, nullptr, nullptr, 0) == 1) {
    sent_ = Sent::kStatement;
    Pump();
  } else {
    db_.Fail(nullptr);
  }
  // Sent again in FinishBatch, on a new connection when this one is gone.
  return true;
}

// Sends more of the batch when the socket takes it; costs nothing once all
// of it is sent (the answer comes only after the whole batch).
void PostgresCallStore::Pump() {
  if (sent_ != Sent::kNothing && db_.get() != nullptr) PQflush(db_.get());
}

bool PostgresCallStore::FinishCopy(size_t calls, std::vector<StoreOutcome>* outcomes, bool* retry) {
  PGresult* result = db_.Await(true);
  if (PQresultStatus(result) == PGRES_COMMAND_OK) {
    PQclear(result);
    outcomes->assign(calls, StoreOutcome{});
    return true;
  }
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  // A call held already: this batch and the next go by the statement.
  *retry = false;
  for (const char* retried : kCopyRetried) *retry = *retry || (state != nullptr && std::strcmp(state, retried) == 0);
  if (*retry) copy_next_ = false;
  db_.Fail(result);
  PQclear(result);
  return false;
}

// The answer to the batch statement, sent now when the batch is not sent
// yet or went by COPY (retry) or the connection was lost.
PGresult* PostgresCallStore::FinishStatement(const std::vector<CallRow>& calls, bool retry) {
  const bool sent = sent_ == Sent::kStatement;
  sent_ = Sent::kNothing;
  if (sent) {
    PGresult* result = db_.Await(true);
    if (PQresultStatus(result) == PGRES_TUPLES_OK) return result;
    db_.Fail(result);
    PQclear(result);
  }
  // A server restarted since the last batch shows only when it is used: the
  // batch is sent again once on a new connection. That is safe, since the
  // statement stores each call and each conflict once.
  if (!retry && !db_.Reconnect()) return nullptr;
  BuildArrays(calls, arrays_);
  const char* const values[] = {server_.c_str(),    arrays_[0].c_str(), arrays_[1].c_str(),
                                arrays_[2].c_str(), arrays_[3].c_str(), arrays_[4].c_str()};
  return db_.Run(kStoreBatch.name, kStoreBatch.parameters, values);
}

bool PostgresCallStore::FinishBatch(const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes) {
  outcomes->clear();
  if (calls.empty()) return true;
  bool retry = false;
  if (sent_ == Sent::kCopyData) {
    sent_ = Sent::kNothing;
    if (FinishCopy(calls.size(), outcomes, &retry)) return true;
  }
  PGresult* result = FinishStatement(calls, retry);
  if (result == nullptr) return false;
  std::vector<size_t> unseen;
  const bool fits = ReadBatchAnswer(result, calls.size(), outcomes, &unseen);
  copy_next_ = PQntuples(result) == 0;
  PQclear(result);
  if (!fits) {
    outcomes->clear();
    db_.SetError("the database answered the batch of " + std::to_string(calls.size()) +
                 " calls with rows that are not of it");
    return false;
  }
  for (const size_t i : unseen) {
    if (!StoreSeenLate(calls[i], &(*outcomes)[i])) {
      outcomes->clear();
      return false;
    }
  }
  return true;
}

// A call that another host committed while the batch waited on its key:
// its amount read now, and a conflict recorded.
bool PostgresCallStore::StoreSeenLate(const CallRow& call, StoreOutcome* outcome) {
  const std::string duration = std::to_string(call.duration_seconds);
  const std::string amount = AmountText(call.amount);
  const char* const values[] = {server_.c_str(),     call.start.c_str(), duration.c_str(), call.number.c_str(),
                                call.called.c_str(), amount.empty() ? nullptr : amount.c_str()};
  PGresult* result = db_.Run(kStoredAmount.name, kStoredAmount.parameters, values);
  if (result == nullptr) return false;
  const bool found = PQntuples(result) == 1;
  outcome->stored_amount = found ? ReadAmount(result, 0, 0, 1) : call.amount;
  const bool differs = found && std::string_view(PQgetvalue(result, 0, 2)) == "t";
  PQclear(result);
  outcome->result = differs ? StoreResult::kConflict : StoreResult::kAlreadyStored;
  if (!differs) return true;
  const std::string held = AmountText(outcome->stored_amount);
  const char* const conflict[] = {values[0], values[1], values[2], values[3], values[4],
                                  held.empty() ? nullptr : held.c_str(), values[5]};
  result = db_.Run(kKeepConflict.name, kKeepConflict.parameters, conflict);
  PQclear(result);
  return result != nullptr;
}

bool PostgresCallStore::LastMark(int64_t* rowid) {
  const char* const values[] = {server_.c_str()};
  PGresult* result = db_.Run(kLastId.name, kLastId.parameters, values);
  if (result == nullptr) return false;
  *rowid = PQntuples(result) == 1 ? ReadInteger(result, 0, 0) : 0;
  PQclear(result);
  return true;
}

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
      mark = id - 1;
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
    CallRow call;
    call.start = PQgetvalue(result, row, 1);
    call.duration_seconds = ReadInteger(result, row, 2);
    call.number = PQgetvalue(result, row, 3);
    call.called = PQgetvalue(result, row, 4);
    call.amount = ReadAmount(result, row, 5, 6);
    if (!take(ReadInteger(result, row, 0), call)) break;
  }
  PQclear(result);
  return true;
}

bool PostgresCallStore::ReadFileMark(const std::string& file, bool* found, int64_t* rowid, int64_t* size) {
  *found = false;
  const char* const values[] = {server_.c_str(), file.c_str()};
  PGresult* result = db_.Run(kReadMark.name, kReadMark.parameters, values);
  if (result == nullptr) return false;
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
  PQclear(result);
  return result != nullptr;
}

bool PostgresCallStore::FileMarkNames(std::vector<std::string>* files) {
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
  return result != nullptr;
}

}  // namespace kalvenor::host
