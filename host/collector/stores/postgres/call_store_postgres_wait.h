// Waiting on a PostgreSQL server without a wait that has no bound: libpq's
// asynchronous calls, with poll() on the connection's socket in short
// steps beside the stop request, so that a stop (SIGINT, SIGTERM) or a time
// limit ends a wait on a server that does not answer (a frozen backend, a
// cut link) within a fraction of a second.
#ifndef KALVENOR_HOST_CALL_STORE_POSTGRES_WAIT_H_
#define KALVENOR_HOST_CALL_STORE_POSTGRES_WAIT_H_

#include <libpq-fe.h>

#include <chrono>
#include <string>

namespace kalvenor::host {

struct WaitLimits {
  bool (*stop)() = nullptr;  // null: no stop request is looked at
  std::chrono::milliseconds limit{90000};
};

// Sends what is queued on the connection (in non-blocking mode) and waits for
// every result of it: the last one, or the first that failed (or, for COPY
// FROM STDIN, the result that asks for the data). Null when no
// answer came: *why says why, and *abandoned is true when the stop or the
// limit ended the wait (the connection is then unusable).
// kept: the part of the answer taken already by TakeResults (or null).
PGresult* AwaitResult(PGconn* conn, const WaitLimits& limits, std::string* why, bool* abandoned,
                      PGresult* kept = nullptr);

// Reads what has arrived and takes the results that are whole into *kept
// as AwaitResult keeps them, without waiting: true once the answer is
// whole, false while more is to come or (with *why) when the connection
// failed (*kept is then left as it is).
bool TakeResults(PGconn* conn, PGresult** kept, bool* failed, std::string* why);

// Drives a connection attempt begun with PQconnectStartParams (connect true)
// or PQresetStart to its end; false with *why when it failed or was stopped.
bool AwaitConnection(PGconn* conn, bool connect, const WaitLimits& limits, std::string* why);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_CALL_STORE_POSTGRES_WAIT_H_
