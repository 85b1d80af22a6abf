// The PostgreSQL store's connection: made with the host's parameters,
// every wait on it bounded (call_store_postgres_wait), its session set up
// (time limit, date style, prepared statements), and made again after a
// loss. Failures leave their cause, one line, in last_error().
#ifndef KALVENOR_HOST_STORES_POSTGRES_POSTGRES_CONNECTION_H_
#define KALVENOR_HOST_STORES_POSTGRES_POSTGRES_CONNECTION_H_

#include <libpq-fe.h>

#include <string>
#include <utility>
#include <vector>

#include "host/collector/stores/postgres/call_store_postgres_wait.h"

namespace kalvenor::host {

class PostgresConnection {
 public:
  PostgresConnection() = default;
  ~PostgresConnection();
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  // Connects with the keywords and values (ConnectionParameters); false
  // with *why.
  bool Connect(const std::vector<std::pair<std::string, std::string>>& parameters, std::string* why);
  // Every statement runs under a time limit (the role's or database's
  // statement_timeout, else 60 s), and the wait on an answer ends a little
  // after it; dates are read and written as ISO. False with last_error().
  bool SetUpSession();
  // The one schema SetUpSession makes the session search (a plain name);
  // set before Connect.
  void SetSchema(const std::string& schema) { schema_ = schema; }
  // Prepares the store's statements (once the tables are there).
  bool PrepareStatements();

  // Waits for the answer to what was sent (sent false: sending failed);
  // gives the connection up when a stop or the time limit ends the wait.
  PGresult* Await(bool sent);
  // The answer to what was sent, as far as it has come, without waiting:
  // false while more is to come; true once it is whole, with *answer as
  // Await gives it (null: the connection failed or is gone).
  bool Poll(PGresult** answer);
  PGresult* Exec(const char* sql);
  PGresult* ExecParams(const char* sql, int count, const char* const* values);
  // The same, checked: the result of a command or query, else null with
  // last_error() set.
  PGresult* Query(const char* sql, int count, const char* const* values);
  // Runs a prepared statement with text parameters (null: SQL NULL).
  PGresult* Run(const char* name, int count, const char* const* values);
  // Runs a command without parameters; false with last_error().
  bool Command(const char* sql);
  // One value of a query of one row, or false with last_error().
  bool Value(const char* sql, int count, const char* const* values, std::string* value);
  // Sets last_error() from a failed result (or the connection's state); a
  // statement that ran out of time or of lock waiting names who holds the
  // tables locked against writes.
  void Fail(PGresult* result);
  void SetError(std::string error, std::string state = std::string(), std::string message = std::string()) {
    last_error_ = std::move(error);
    last_state_ = std::move(state);
    last_message_ = std::move(message);
  }

  // After a failure: makes the connection again when it was lost or the
  // failure belongs to the session rather than the statement (SessionFault);
  // a note says so. False (last_error() says why) when the statement itself
  // failed, a stop was asked for, or the connection cannot be made.
  bool Reconnect();
  // Whether the last failure is the session's: the connection lost or
  // ended by the server, or a session that cannot write (a read-only
  // default, a primary that became a standby). A new session may heal it.
  bool SessionFault() const;

  // Gives the connection up (the next use connects again).
  void Abandon();
  PGconn* get() const { return conn_; }
  WaitLimits& limits() { return limits_; }
  const std::string& last_error() const { return last_error_; }
  // The SQLSTATE of the last failure (empty when the server gave none).
  const std::string& last_state() const { return last_state_; }
  // The server's own message of the last failed result (its primary text,
  // one line), or empty.
  const std::string& last_message() const { return last_message_; }
  std::string TakeNote();
  void AddNote(const std::string& note);
  void SetName(const std::string& masked) { name_ = masked; }

 private:
  bool StartConnection(std::string* why);

  PGconn* conn_ = nullptr;
  PGresult* partial_ = nullptr;  // what Poll took of an answer that is not whole yet
  std::vector<std::pair<std::string, std::string>> parameters_;
  WaitLimits limits_;
  std::string last_error_;
  std::string last_state_;
  std::string last_message_;
  std::string wait_error_;
  std::string note_;
  std::string schema_;
  std::string name_;
  bool naming_holders_ = false;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_POSTGRES_POSTGRES_CONNECTION_H_
