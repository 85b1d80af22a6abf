#include "host/collector/stores/postgres/postgres_connection.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <utility>

#include "host/collector/stores/postgres/postgres_blockers.h"
#include "host/collector/stores/postgres/postgres_conninfo.h"
#include "host/collector/stores/postgres/postgres_statements.h"

namespace kalvenor::host {
namespace {

// The statement limit when neither the role nor the database sets one, and
// how much longer the host waits for the server's own answer to it.
constexpr char kStatementLimit[] = "SET statement_timeout = '60s'";
constexpr std::chrono::milliseconds kDefaultLimit{60000};
constexpr std::chrono::milliseconds kAnswerGrace{10000};
constexpr char kReadLimit[] = "SELECT setting FROM pg_settings WHERE name = 'statement_timeout'";

// The SQLSTATEs of failures that belong to the session: a transaction that
// cannot write (default_transaction_read_only, a server in recovery), and
// the server ending sessions or not taking them (admin_shutdown,
// crash_shutdown, cannot_connect_now, idle_session_timeout).
constexpr const char* kSessionStates[] = {"25006", "57P01", "57P02", "57P03", "57P05"};

// libpq leaves connect_timeout to the caller of PQconnectPoll: a
// connection attempt gets at most that long (libpq reads a value below 2
// as 2), within the usual limit.
WaitLimits ConnectLimits(PGconn* conn, WaitLimits limits) {
  PQconninfoOption* options = conn != nullptr ? PQconninfo(conn) : nullptr;
  for (const PQconninfoOption* option = options; option != nullptr && option->keyword != nullptr; ++option) {
    if (std::strcmp(option->keyword, "connect_timeout") != 0 || option->val == nullptr) continue;
    int64_t seconds = 0;
    std::from_chars(option->val, option->val + std::strlen(option->val), seconds);
    const std::chrono::milliseconds timeout(std::max<int64_t>(seconds, 2) * 1000);
    if (seconds > 0) limits.limit = std::min(limits.limit, timeout);
  }
  PQconninfoFree(options);
  return limits;
}

}  // namespace

PostgresConnection::~PostgresConnection() { Abandon(); }

void PostgresConnection::Fail(PGresult* result) {
  const char* message = result != nullptr ? PQresultErrorMessage(result) : nullptr;
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  last_state_ = state != nullptr ? state : "";
  const char* primary = result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  last_message_ = primary != nullptr ? OneLine(primary) : "";
  if (message != nullptr && *message != '\0') {
    last_error_ = OneLine(message);
  } else if (!wait_error_.empty()) {
    last_error_ = wait_error_;
  } else {
    last_error_ = conn_ != nullptr ? OneLine(PQerrorMessage(conn_)) : "the connection to the database is closed";
  }
  if (last_error_.empty()) last_error_ = "the database gave no answer";
  // query_canceled (statement_timeout) and lock_not_available: a lock
  // that another session holds is the likely cause, and the summary says
  // whose. Within a failed transaction the query fails and names nobody.
  if ((last_state_ == "57014" || last_state_ == "55P03") && !naming_holders_ && conn_ != nullptr &&
      PQstatus(conn_) == CONNECTION_OK) {
    naming_holders_ = true;
    const std::string holders = LockHolders(*this, true);
    naming_holders_ = false;
    if (!holders.empty()) last_error_ += " (the tables are locked against writes: " + holders + ")";
  }
}

PGresult* PostgresConnection::Await(bool sent) {
  wait_error_.clear();
  if (!sent) {
    wait_error_ = conn_ != nullptr ? OneLine(PQerrorMessage(conn_)) : "the connection to the database is closed";
    return nullptr;
  }
  bool abandoned = false;
  PGresult* result = AwaitResult(conn_, limits_, &wait_error_, &abandoned, std::exchange(partial_, nullptr));
  wait_error_ = OneLine(wait_error_.c_str());
  // The statement may still run; the session is given up, and the server
  // ends it when it sees the connection closed.
  if (abandoned) Abandon();
  return result;
}

bool PostgresConnection::Poll(PGresult** answer) {
  *answer = nullptr;
  wait_error_.clear();
  if (conn_ == nullptr) {
    wait_error_ = "the connection to the database is closed";
    return true;
  }
  bool failed = false;
  if (TakeResults(conn_, &partial_, &failed, &wait_error_)) {
    *answer = std::exchange(partial_, nullptr);
    return true;
  }
  if (!failed) return false;
  wait_error_ = OneLine(wait_error_.c_str());
  PQclear(std::exchange(partial_, nullptr));
  return true;
}

void PostgresConnection::Abandon() {
  PQclear(std::exchange(partial_, nullptr));
  if (conn_ != nullptr) PQfinish(conn_);
  conn_ = nullptr;
}

PGresult* PostgresConnection::Exec(const char* sql) { return Await(conn_ != nullptr && PQsendQuery(conn_, sql) == 1); }

PGresult* PostgresConnection::ExecParams(const char* sql, int count, const char* const* values) {
  return Await(conn_ != nullptr && PQsendQueryParams(conn_, sql, count, nullptr, values, nullptr, nullptr, 0) == 1);
}

namespace {
PGresult* Checked(PostgresConnection* connection, PGresult* result) {
  const ExecStatusType status = PQresultStatus(result);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
  connection->Fail(result);
  PQclear(result);
  return nullptr;
}
}  // namespace

PGresult* PostgresConnection::Query(const char* sql, int count, const char* const* values) {
  return Checked(this, count == 0 ? Exec(sql) : ExecParams(sql, count, values));
}

PGresult* PostgresConnection::Run(const char* name, int count, const char* const* values) {
  return Checked(this, Await(conn_ != nullptr &&
                             PQsendQueryPrepared(conn_, name, count, values, nullptr, nullptr, 0) == 1));
}

bool PostgresConnection::Command(const char* sql) {
  PGresult* result = Query(sql, 0, nullptr);
  PQclear(result);
  return result != nullptr;
}

bool PostgresConnection::Value(const char* sql, int count, const char* const* values, std::string* value) {
  PGresult* result = Query(sql, count, values);
  if (result == nullptr) return false;
  const bool one = PQntuples(result) == 1 && PQnfields(result) >= 1;
  if (one) *value = PQgetvalue(result, 0, 0);
  PQclear(result);
  if (!one) last_error_ = "the database answered with " + std::to_string(PQntuples(result)) + " rows, not one";
  return one;
}

bool PostgresConnection::StartConnection(std::string* why) {
  std::vector<const char*> keywords;
  std::vector<const char*> values;
  for (const auto& [keyword, value] : parameters_) {
    keywords.push_back(keyword.c_str());
    values.push_back(value.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  conn_ = PQconnectStartParams(keywords.data(), values.data(), 1);
  if (!AwaitConnection(conn_, true, ConnectLimits(conn_, limits_), why) || PQsetnonblocking(conn_, 1) != 0) {
    *why = OneLine(why->c_str());
    if (why->empty()) *why = OneLine(PQerrorMessage(conn_));
    PQfinish(conn_);
    conn_ = nullptr;
    return false;
  }
  return true;
}

bool PostgresConnection::Connect(const std::vector<std::pair<std::string, std::string>>& parameters,
                                 std::string* why) {
  parameters_ = parameters;
  return StartConnection(why);
}

bool PostgresConnection::SetUpSession() {
  // Connecting is bounded by connect_timeout; a statement by its limit.
  limits_.limit = kDefaultLimit + kAnswerGrace;
  std::string setting;
  if (!Value(kReadLimit, 0, nullptr, &setting)) return false;
  int64_t limit_ms = 0;
  std::from_chars(setting.data(), setting.data() + setting.size(), limit_ms);
  if (limit_ms <= 0 && !Command(kStatementLimit)) return false;
  if (limit_ms > 0) limits_.limit = std::chrono::milliseconds(limit_ms) + kAnswerGrace;
  if (!schema_.empty() && !Command(("SET search_path = \"" + schema_ + "\"").c_str())) return false;
  // The batch statement's plan for any batch (bench/README.md,
  // "PostgreSQL"): a plan made for the first batches' values joined the
  // span by a nested loop, 560 ms for 20,000 calls against 40 ms.
  if (PQserverVersion(conn_) >= 120000 && !Command("SET plan_cache_mode = force_generic_plan")) return false;
  return Command("SET datestyle = 'ISO, YMD'");
}

bool PostgresConnection::PrepareStatements() {
  for (const Statement& statement : kStatements) {
    PGresult* result = Checked(
        this, Await(conn_ != nullptr &&
                    PQsendPrepare(conn_, statement.name, statement.sql, statement.parameters, nullptr) == 1));
    PQclear(result);
    if (result == nullptr) return false;
  }
  return true;
}

bool PostgresConnection::SessionFault() const {
  if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) return true;
  for (const char* state : kSessionStates) {
    if (last_state_ == state) return true;
  }
  // Class 08: connection exceptions.
  return last_state_.rfind("08", 0) == 0;
}

bool PostgresConnection::Reconnect() {
  // A statement that failed on a working session is not the session's
  // fault; after a stop nothing is tried again.
  if (!SessionFault()) return false;
  if (limits_.stop != nullptr && limits_.stop()) return false;
  PQclear(std::exchange(partial_, nullptr));
  const std::string cause = last_error_;
  // A session that works but cannot write is ended: a new one reads the
  // settings again, and with several hosts in the string libpq picks the
  // one that takes writes (target_session_attrs=read-write).
  if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) Abandon();
  std::string why;
  bool connected = false;
  if (conn_ == nullptr) {
    connected = StartConnection(&why);
  } else if (PQresetStart(conn_) == 1 && AwaitConnection(conn_, false, ConnectLimits(conn_, limits_), &why) &&
             PQsetnonblocking(conn_, 1) == 0) {
    connected = true;
  } else if (why.empty()) {
    why = OneLine(PQerrorMessage(conn_));
  }
  if (!connected) {
    last_error_ = "the connection was lost (" + cause + ") and cannot be made again: " + OneLine(why.c_str());
    return false;
  }
  // Prepared statements and settings live in the session that is gone.
  if (!SetUpSession() || !PrepareStatements()) return false;
  AddNote("the connection to the database " + name_ + " was lost (" + cause + "); connected again");
  return true;
}

void PostgresConnection::AddNote(const std::string& note) {
  if (!note_.empty()) note_ += "; ";
  note_ += note;
}

std::string PostgresConnection::TakeNote() {
  std::string note;
  note.swap(note_);
  return note;
}

}  // namespace kalvenor::host
