#include "host/collector/stores/postgres/call_store_postgres_wait.h"

#include <poll.h>

namespace kalvenor::host {
namespace {

using Clock = std::chrono::steady_clock;

// One step of waiting: short, so that a stop is seen within it.
constexpr int kStepMs = 100;

enum class Step { kEnded, kNotReady, kReady };

// Waits until the socket is ready for what events asks, or a step passed;
// kEnded with *why when the stop or the limit ended the wait.
Step WaitStep(PGconn* conn, short events, const WaitLimits& limits, Clock::time_point deadline, std::string* why) {
  if (limits.stop != nullptr && limits.stop()) {
    *why = "a stop was requested while waiting on the database";
    return Step::kEnded;
  }
  if (Clock::now() >= deadline) {
    *why = "the database gave no answer within " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limits.limit).count()) + " s";
    return Step::kEnded;
  }
  pollfd ready{PQsocket(conn), events, 0};
  return ::poll(&ready, 1, kStepMs) > 0 ? Step::kReady : Step::kNotReady;
}

std::string Message(PGconn* conn) {
  std::string text = PQerrorMessage(conn);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? std::string("the connection to the database failed") : text;
}

// Sends what is queued and reads until a result can be taken without
// blocking; false with *why (and *abandoned for a stop or the limit).
bool WaitUntilReadable(PGconn* conn, const WaitLimits& limits, Clock::time_point deadline, std::string* why,
                       bool* abandoned) {
  for (;;) {
    const int flushed = PQflush(conn);
    if (flushed < 0 || !PQconsumeInput(conn)) {
      *why = Message(conn);
      return false;
    }
    if (flushed == 0 && !PQisBusy(conn)) return true;
    const short events = static_cast<short>(flushed == 1 ? POLLIN | POLLOUT : POLLIN);
    if (WaitStep(conn, events, limits, deadline, why) == Step::kEnded) {
      *abandoned = true;
      return false;
    }
  }
}

bool Failed(const PGresult* result) {
  const ExecStatusType status = PQresultStatus(result);
  return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
}

// Takes the results that can be had without blocking: the last one, or the
// first that failed; COPY FROM STDIN's request for the data ends the answer.
bool TakeAvailable(PGconn* conn, PGresult** kept) {
  while (!PQisBusy(conn)) {
    PGresult* result = PQgetResult(conn);
    if (result == nullptr) return true;
    const bool copy_in = PQresultStatus(result) == PGRES_COPY_IN;
    if (*kept != nullptr && Failed(*kept) && !copy_in) {
      PQclear(result);
    } else {
      PQclear(*kept);
      *kept = result;
    }
    if (copy_in) return true;
  }
  return false;
}

}  // namespace

PGresult* AwaitResult(PGconn* conn, const WaitLimits& limits, std::string* why, bool* abandoned, PGresult* kept) {
  *abandoned = false;
  const Clock::time_point deadline = Clock::now() + limits.limit;
  for (;;) {
    if (!WaitUntilReadable(conn, limits, deadline, why, abandoned)) {
      PQclear(kept);
      return nullptr;
    }
    if (TakeAvailable(conn, &kept)) break;
  }
  if (kept == nullptr) *why = Message(conn);
  return kept;
}

bool TakeResults(PGconn* conn, PGresult** kept, bool* failed, std::string* why) {
  *failed = PQflush(conn) < 0 || !PQconsumeInput(conn);
  if (*failed) {
    *why = Message(conn);
    return false;
  }
  return TakeAvailable(conn, kept);
}

bool AwaitConnection(PGconn* conn, bool connect, const WaitLimits& limits, std::string* why) {
  if (conn == nullptr) {
    *why = "out of memory";
    return false;
  }
  if (PQstatus(conn) == CONNECTION_BAD) {
    *why = Message(conn);
    return false;
  }
  const Clock::time_point deadline = Clock::now() + limits.limit;
  PostgresPollingStatusType status = PGRES_POLLING_WRITING;
  for (;;) {
    if (status == PGRES_POLLING_OK) return true;
    if (status == PGRES_POLLING_FAILED) {
      *why = Message(conn);
      return false;
    }
    const short events = static_cast<short>(status == PGRES_POLLING_READING ? POLLIN : POLLOUT);
    const Step step = WaitStep(conn, events, limits, deadline, why);
    if (step == Step::kEnded) return false;
    if (step == Step::kReady) status = connect ? PQconnectPoll(conn) : PQresetPoll(conn);
  }
}

}  // namespace kalvenor::host
