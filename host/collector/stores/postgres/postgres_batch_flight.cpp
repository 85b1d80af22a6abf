#include "host/collector/stores/postgres/postgres_batch_flight.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "host/collector/stores/postgres/postgres_batch.h"
#include "host/collector/stores/postgres/postgres_statements.h"

namespace kalvenor::host {
namespace {

// The advisory lock of an exchange: this class with the key's hash (the
// two-number form, which no lock of one number meets).
constexpr char kExchangeLockClass[] = "1263421";

std::string Literal(PGconn* conn, const std::string& text) {
  char* quoted = conn != nullptr ? PQescapeLiteral(conn, text.c_str(), text.size()) : nullptr;
  if (quoted == nullptr) return std::string();
  std::string literal = quoted;
  PQfreemem(quoted);
  return literal;
}

// The exchange's lock as arguments of the advisory lock functions.
std::string LockOf(const std::string& key) {
  return std::string(kExchangeLockClass) + ", hashtext(" + key + ")";
}

bool Ok(const PGresult* result) {
  const ExecStatusType status = PQresultStatus(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// Errors of the call's data (class 22) or of a constraint (class 23, but
// unique_violation, which a host of an older version may cause): the server
// refuses a call, not the batch.
bool RefusesCall(const std::string& state) {
  return (state.rfind("22", 0) == 0 || state.rfind("23", 0) == 0) && state != "23505";
}

// What another session's batch may cause, which the batch statement does
// not meet: a call committed meanwhile (an older host's COPY), a deadlock,
// a serialization failure.
bool SendsAgain(const std::string& state) { return state == "23505" || state == "40P01" || state == "40001"; }

}  // namespace

PostgresBatchFlight::~PostgresBatchFlight() = default;

void PostgresBatchFlight::Send(const std::string& server, const std::vector<CallRow>& calls) {
  server_ = server;
  calls_ = &calls;
  outcomes_.clear();
  unseen_.clear();
  phase_ = Phase::kIdle;
  if (calls.empty() || db_.get() == nullptr) return;
  // Starts are "YYYY-MM-DD HH:MM:SS": their order as texts is their order
  // in time. A start that is not of that form fails the COPY, and the batch
  // then goes by the statement.
  const auto [first, last] = std::minmax_element(
      calls.begin(), calls.end(), [](const CallRow& a, const CallRow& b) { return a.start < b.start; });
  const std::string key = Literal(db_.get(), server);
  // The exchange's lock is a session's, so that no transaction is open
  // while the next step waits on the host: kept for the COPY, which gives
  // it back, or given back at once when the span holds stored calls (the
  // statement then takes it for its own transaction).
  const std::string probe = "SELECT pg_advisory_lock(" + LockOf(key) + "); SELECT holds, CASE WHEN holds THEN " +
                            "pg_advisory_unlock(" + LockOf(key) + ") END FROM (SELECT EXISTS (SELECT 1 FROM calls" +
                            " WHERE aoc_server = " + key + " AND start BETWEEN " + Literal(db_.get(), first->start) +
                            " AND " + Literal(db_.get(), last->start) + ")) AS probe (holds)";
  // The lock is given back only after the COPY's commit: within one query
  // string the statements would share a transaction that commits last.
  copy_query_ = "BEGIN; " + std::string(kCopyBatch) + "; COMMIT; SELECT pg_advisory_unlock(" + LockOf(key) + ")";
  if (key.empty() || PQsendQuery(db_.get(), probe.c_str()) != 1) return;
  locked_ = true;
  phase_ = Phase::kProbing;
  // Sent now; its answer is taken by the next Pump.
  PQflush(db_.get());
}

void PostgresBatchFlight::Pump() {
  if (phase_ == Phase::kIdle || phase_ == Phase::kDone || phase_ == Phase::kFailed) return;
  PGresult* answer = nullptr;
  if (db_.Poll(&answer)) Advance(answer);
}

void PostgresBatchFlight::Advance(PGresult* answer) {
  const std::vector<CallRow>& calls = *calls_;
  if (answer == nullptr || (!Ok(answer) && PQresultStatus(answer) != PGRES_COPY_IN)) {
    Failed(answer);
    return;
  }
  switch (phase_) {
    case Phase::kProbing: {
      const bool holds = PQntuples(answer) == 1 && std::string_view(PQgetvalue(answer, 0, 0)) == "t";
      PQclear(answer);
      if (holds) {
        locked_ = false;
        SendStatement(calls);
        return;
      }
      copy_rows_.clear();
      AppendCopyRows(server_, calls, &copy_rows_);
      phase_ = PQsendQuery(db_.get(), copy_query_.c_str()) == 1 ? Phase::kCopyAsked : Phase::kFailed;
      if (phase_ == Phase::kFailed) db_.Fail(nullptr);
      return;
    }
    case Phase::kCopyAsked: {
      const bool copy_in = PQresultStatus(answer) == PGRES_COPY_IN;
      PQclear(answer);
      if (copy_in && PQputCopyData(db_.get(), copy_rows_.data(), static_cast<int>(copy_rows_.size())) == 1 &&
          PQputCopyEnd(db_.get(), nullptr) == 1) {
        phase_ = Phase::kCopying;
        PQflush(db_.get());
        return;
      }
      // A session left within the COPY cannot be used again.
      db_.SetError(copy_in ? "the batch could not be sent to the database" : "the database did not take COPY");
      db_.Abandon();
      phase_ = Phase::kFailed;
      return;
    }
    case Phase::kCopying:
      PQclear(answer);
      locked_ = false;
      outcomes_.assign(calls.size(), StoreOutcome{});
      phase_ = Phase::kDone;
      return;
    case Phase::kStatement:
      phase_ = ReadAnswer(answer, calls, &outcomes_, &unseen_) ? Phase::kDone : Phase::kFailed;
      return;
    default:
      PQclear(answer);
      return;
  }
}

void PostgresBatchFlight::SendStatement(const std::vector<CallRow>& calls) {
  const Parameters values = StatementParameters(calls);
  if (PQsendQueryPrepared(db_.get(), kStoreBatch.name, kStoreBatch.parameters, values.data(), nullptr, nullptr, 0) ==
      1) {
    phase_ = Phase::kStatement;
  } else {
    db_.Fail(nullptr);
    phase_ = Phase::kFailed;
  }
}

// kStoreBatch's parameters for calls: the key and the calls as arrays.
PostgresBatchFlight::Parameters PostgresBatchFlight::StatementParameters(const std::vector<CallRow>& calls) {
  BuildArrays(calls, arrays_);
  return {server_.c_str(),    arrays_[0].c_str(), arrays_[1].c_str(),
          arrays_[2].c_str(), arrays_[3].c_str(), arrays_[4].c_str()};
}

// Reads kStoreBatch's answer into outcomes; false (with the error set) when
// it does not fit the batch.
bool PostgresBatchFlight::ReadAnswer(PGresult* answer, const std::vector<CallRow>& calls,
                                     std::vector<StoreOutcome>* outcomes, std::vector<size_t>* unseen) {
  const bool fits = ReadBatchAnswer(answer, calls, outcomes, unseen);
  PQclear(answer);
  if (!fits) {
    db_.SetError("the database answered the batch of " + std::to_string(calls.size()) +
                 " calls with rows that are not of it");
  }
  return fits;
}

void PostgresBatchFlight::Failed(PGresult* answer) {
  db_.Fail(answer);
  PQclear(answer);
  phase_ = Phase::kFailed;
}

// After a failure: gives the exchange's lock back when the failed step held
// it, so that the session may go on.
bool PostgresBatchFlight::GiveBack() {
  PGconn* conn = db_.get();
  if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) return false;
  if (!locked_ && PQtransactionStatus(conn) == PQTRANS_IDLE) return true;
  // The failure's cause is kept.
  const std::string error = db_.last_error();
  const std::string state = db_.last_state();
  const std::string message = db_.last_message();
  PGresult* result = db_.Exec(PQtransactionStatus(conn) == PQTRANS_IDLE ? "SELECT pg_advisory_unlock_all()"
                                                                         : "ROLLBACK; SELECT pg_advisory_unlock_all()");
  const bool ok = Ok(result);
  PQclear(result);
  if (ok) locked_ = false;
  db_.SetError(error, state, message);
  return ok;
}

bool PostgresBatchFlight::Finish(const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes) {
  outcomes->clear();
  if (calls.empty()) return true;
  calls_ = &calls;
  while (phase_ != Phase::kIdle && phase_ != Phase::kDone && phase_ != Phase::kFailed) {
    Advance(db_.Await(true));
  }
  const Phase ended = std::exchange(phase_, Phase::kIdle);
  // A session that is gone took its lock with it.
  if (db_.get() == nullptr || PQstatus(db_.get()) != CONNECTION_OK) locked_ = false;
  if (ended == Phase::kDone) {
    if (!CheckSeenLate(calls, unseen_, &outcomes_)) return false;
    *outcomes = std::move(outcomes_);
    return true;
  }
  // Not sent, or failed: the batch goes again by the statement, on a new
  // connection when the session is lost (or cannot write). That is safe,
  // since the statement stores each call and each conflict once.
  const bool sent = ended == Phase::kFailed;
  const std::string state = db_.last_state();
  if (db_.get() == nullptr || db_.SessionFault()) {
    // A new session holds no lock.
    locked_ = false;
    if (!db_.Reconnect()) return false;
  } else if (sent && !GiveBack()) {
    return false;
  } else if (sent && !SendsAgain(state) && !RefusesCall(state)) {
    return false;
  }
  outcomes->assign(calls.size(), StoreOutcome{});
  return StorePart(calls, outcomes);
}

// Stores calls with the statement in a transaction of its own; a call the
// server refuses is found by halving, and kept in refused_calls.
bool PostgresBatchFlight::StorePart(const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes) {
  const Parameters values = StatementParameters(calls);
  PGresult* answer = db_.Run(kStoreBatch.name, kStoreBatch.parameters, values.data());
  if (answer != nullptr) {
    std::vector<size_t> unseen;
    return ReadAnswer(answer, calls, outcomes, &unseen) && CheckSeenLate(calls, unseen, outcomes);
  }
  if (!RefusesCall(db_.last_state())) return false;
  if (calls.size() == 1) return Refuse(calls[0], &(*outcomes)[0]);
  const size_t half = calls.size() / 2;
  const std::vector<CallRow> first(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(half));
  const std::vector<CallRow> second(calls.begin() + static_cast<std::ptrdiff_t>(half), calls.end());
  std::vector<StoreOutcome> first_outcomes(first.size());
  std::vector<StoreOutcome> second_outcomes(second.size());
  if (!StorePart(first, &first_outcomes) || !StorePart(second, &second_outcomes)) return false;
  std::move(first_outcomes.begin(), first_outcomes.end(), outcomes->begin());
  std::move(second_outcomes.begin(), second_outcomes.end(), outcomes->begin() + static_cast<std::ptrdiff_t>(half));
  return true;
}

bool PostgresBatchFlight::Refuse(const CallRow& call, StoreOutcome* outcome) {
  const std::string reason = db_.last_state() + ": " + db_.last_message();
  const std::string bytes = ByteaText(DeliveredBytes(call));
  const char* const values[] = {server_.c_str(), bytes.c_str(), reason.c_str()};
  PGresult* result = db_.Run(kRefuseCall.name, kRefuseCall.parameters, values);
  PQclear(result);
  if (result == nullptr) return false;
  outcome->result = StoreResult::kRefused;
  outcome->reason = reason;
  return true;
}

// A call that another session committed while the batch waited on its key:
// its amount read now, and a conflict recorded.
bool PostgresBatchFlight::CheckSeenLate(const std::vector<CallRow>& calls, const std::vector<size_t>& unseen,
                                        std::vector<StoreOutcome>* outcomes) {
  for (const size_t i : unseen) {
    const CallRow& call = calls[i];
    StoreOutcome* outcome = &(*outcomes)[i];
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
    if (!differs) continue;
    const std::string held = AmountText(outcome->stored_amount);
    const char* const conflict[] = {values[0], values[1], values[2], values[3], values[4],
                                    held.empty() ? nullptr : held.c_str(), values[5]};
    result = db_.Run(kKeepConflict.name, kKeepConflict.parameters, conflict);
    PQclear(result);
    if (result == nullptr) return false;
  }
  return true;
}

}  // namespace kalvenor::host
