// One batch of calls on its way into the calls table, under the lock of its
// exchange (an advisory lock on the key), so that the hosts of one exchange
// store its calls one batch at a time:
//
//   the exchange's lock; a probe: does the exchange hold any call whose
//          start lies within the batch's first and last start?
//   none:  COPY the batch into calls, then give the lock back (all new, no
//          look-up)
//   some:  the lock given back with the probe's answer; the batch statement,
//          which takes the lock for its own transaction and looks each call
//          up before it inserts the rest
//
// The lock is a session's, not a transaction's: no transaction is open
// while a step waits on the host. Each step is sent once the answer before
// it is in, which Pump sees while the host goes on receiving, so that no
// round trip holds the transfer up. No step fails on a call that is stored
// already, so the server's log holds no error in normal operation. A call
// the server refuses (a class 22 or 23 error: a character its encoding
// lacks, a constraint) is found by halving the batch; the others are
// stored, and it is kept in refused_calls.
#ifndef KALVENOR_HOST_STORES_POSTGRES_POSTGRES_BATCH_FLIGHT_H_
#define KALVENOR_HOST_STORES_POSTGRES_POSTGRES_BATCH_FLIGHT_H_

#include <libpq-fe.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "host/collector/stores/call_store.h"
#include "host/collector/stores/postgres/postgres_connection.h"
#include "host/reference/events/call_row.h"

namespace kalvenor::host {

class PostgresBatchFlight {
 public:
  explicit PostgresBatchFlight(PostgresConnection& db) : db_(db) {}
  ~PostgresBatchFlight();
  PostgresBatchFlight(const PostgresBatchFlight&) = delete;
  PostgresBatchFlight& operator=(const PostgresBatchFlight&) = delete;

  // Sends the batch's first step (what cannot be sent is sent in Finish).
  void Send(const std::string& server, const std::vector<CallRow>& calls);
  // Takes an answer that has come and sends the next step, without waiting
  // (a look at the socket: the caller calls it every few calls, and on the
  // driver's ticks while the transfer waits).
  void Pump();
  // Waits for the batch's end: true with one outcome per call, else false
  // with the connection's last_error(). A lost session is connected again
  // once and the batch sent again.
  bool Finish(const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes);

 private:
  enum class Phase { kIdle, kProbing, kCopyAsked, kCopying, kStatement, kDone, kFailed };

  // Handles one whole answer to the step in flight.
  void Advance(PGresult* answer);
  using Parameters = std::array<const char*, 6>;
  void SendStatement(const std::vector<CallRow>& calls);
  Parameters StatementParameters(const std::vector<CallRow>& calls);
  bool ReadAnswer(PGresult* answer, const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes,
                  std::vector<size_t>* unseen);
  void Failed(PGresult* answer);
  // The batch the slow, sure way: the statement in a transaction of its own,
  // halved around a call the server refuses.
  bool StorePart(const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes);
  bool Refuse(const CallRow& call, StoreOutcome* outcome);
  bool CheckSeenLate(const std::vector<CallRow>& calls, const std::vector<size_t>& unseen,
                     std::vector<StoreOutcome>* outcomes);
  bool GiveBack();

  PostgresConnection& db_;
  std::string server_;
  const std::vector<CallRow>* calls_ = nullptr;  // the batch in flight
  Phase phase_ = Phase::kIdle;
  bool locked_ = false;  // the session holds the exchange's lock
  std::string copy_query_;
  std::string copy_rows_;
  std::string arrays_[5];
  std::vector<StoreOutcome> outcomes_;
  std::vector<size_t> unseen_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_POSTGRES_POSTGRES_BATCH_FLIGHT_H_
