// The store of delivered calls, with one implementation per database (SQLite
// and PostgreSQL). Each call is stored once, under a key of number, called
// number, start and duration. The host hands calls over in bounded batches;
// PostgreSQL stores each in a short transaction of its own, so that no
// transaction is open while the transfer waits on the AOC server; SQLite
// keeps the poll's batches in one transaction. A call counts as stored only
// once its transaction has committed. This interface only stores; what a
// calls file asks of a store (the calls stored after a mark) is
// StoredCalls, host/reference/export/stored_calls.h, which the stores
// implement beside it.
#ifndef KALVENOR_HOST_CALL_STORE_H_
#define KALVENOR_HOST_CALL_STORE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/reference/events/call_row.h"

namespace kalvenor::host {

enum class StoreResult {
  kNew,            // stored by this batch
  kAlreadyStored,  // held already, with the same amount
  kConflict,       // held already, with another amount: the stored one is kept, the
                   // delivery is recorded in the conflicts table by the same batch
  kRefused,        // the database refused it (its encoding, a constraint): not stored, and kept
                   // with the reason where the store keeps refused calls
};

struct StoreOutcome {
  StoreResult result = StoreResult::kNew;
  double stored_amount = 0.0;  // for a conflict: the amount the database holds
  std::string reason;          // for a refusal: the database's
};

// A batch's calls have distinct keys; the host starts a new batch before a
// key comes again. Bounds of one batch, in calls and in bytes of text: the
// stores' own unless one says otherwise.
inline constexpr size_t kBatchCalls = 5000;
inline constexpr size_t kBatchBytes = 2u << 20;
struct BatchBounds {
  size_t calls = kBatchCalls;
  size_t bytes = kBatchBytes;
};

class CallStore {
 public:
  virtual ~CallStore() = default;

  // Stores the calls in one transaction: all of them, with one outcome per
  // call in their order, or none (false; LastError says why).
  virtual bool StoreBatch(const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes) = 0;
  // The same in two steps, so that the host may go on receiving while the
  // database works: SendBatch begins storing the calls (false: nothing
  // could be begun), FinishBatch with the same calls waits for the end and
  // gives the outcomes; the calls stay as they are in between. Pump lets a
  // store move a sent batch on meanwhile.
  // Without an override the work is done in FinishBatch.
  virtual bool SendBatch(const std::vector<CallRow>&) { return true; }
  virtual void Pump() {}
  virtual bool FinishBatch(const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes) {
    return StoreBatch(calls, outcomes);
  }
  // True when the store keeps a poll's batches in one transaction until
  // EndPoll (SQLite: one host per file, and a durable commit per batch
  // would cost a sync of the file each time): a failed batch or EndPoll
  // then loses every call of the poll. False: each batch is committed by
  // StoreBatch.
  virtual bool HoldsPollTransaction() const { return false; }
  // How large the host makes the batches for this store.
  virtual BatchBounds Bounds() const { return {}; }
  // Commits what HoldsPollTransaction keeps open; false with LastError.
  virtual bool EndPoll() { return true; }
  // A poll begins: the store's waits for other processes' locks share one
  // bound from here to the poll's end, so that the host calls back within it.
  virtual void PollBegins() {}
  // Why the database is no longer one the host may write (a SQLite file
  // emptied under it: "was emptied ..."), or empty.
  virtual std::string Vanished() { return std::string(); }

  // The cause of the last failure, for the log.
  virtual const std::string& LastError() const = 0;
  // A note for the log since the last call (e.g. that the connection was
  // lost and made again), or empty. Clears it.
  virtual std::string TakeNote() { return std::string(); }
  // The database as messages name it: a file, or a connection string.
  virtual const std::string& path() const = 0;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_CALL_STORE_H_
