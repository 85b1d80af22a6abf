// The store as a sink of the poll's events: delivered calls gathered in
// bounded batches with distinct keys, one batch in flight while the next
// fills, the poll's calls committed at its end, and what became of each call
// counted for the summary. A SQLite file that was deleted, replaced or
// emptied under the host fails the poll and ends the run, so that a restart
// opens the file that stands there now (and refuses an emptied one). With a
// spool, the calls that the database could not take (a failed batch, the
// lost transaction of a poll, a failed commit) are kept there and synced at
// the poll's end; each poll first stores the spool's calls, in order, and
// takes them out of it once committed.
#ifndef KALVENOR_HOST_STORES_STORE_SINK_H_
#define KALVENOR_HOST_STORES_STORE_SINK_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "host/collector/stores/call_batch.h"
#include "host/collector/stores/call_store.h"
#include "host/collector/stores/spool/call_spool.h"
#include "host/reference/events/host_lines.h"
#include "host/reference/events/poll_sink.h"
#include "host/reference/system/files.h"

namespace kalvenor::host {

class StoreSink final : public PollSink {
 public:
  // db_file (with its path) is the lock that holds a SQLite file open, to
  // find the file deleted or replaced; null for a server's database.
  StoreSink(CallStore* db, HostLines* log, PollFailures* failures, const ProcessLock* db_file = nullptr,
            std::string db_file_path = std::string());
  // The spool for calls the database cannot take (null: none), and the
  // clock that stamps them (replaced in tests).
  void UseSpool(CallSpool* spool, std::time_t (*now)(std::time_t*) = &std::time) {
    spool_ = spool;
    now_ = now;
  }

  unsigned TakesFrequent() const override { return kCalls; }
  // Stores the spool's calls first.
  void PollStarted() override;
  void CallDelivered(const DeliveredCall& delivered) override;
  // Writes the waiting batch, reads the answer to the one in flight and
  // commits the poll's calls; adds the counts to stats.
  void Tick() override;
  void FinishPoll(PollStats* stats, PollFailures* failures) override;

 private:
  bool StillThere();
  void Account(const std::vector<CallRow>& calls, bool stored, const std::vector<StoreOutcome>& outcomes);
  void LosePending();
  void SpoolCall(const CallRow& call);
  void StoreSpool();
  void CommitSpool(PollFailures* failures);
  std::string Kept() const;
  void LogConflict(const CallRow& call, double stored_amount);
  void LogRefused(const CallRow& call, const std::string& reason);
  void FinishInFlight();
  void WriteBatch();

  CallStore* db_;
  HostLines* log_;
  PollFailures* failures_;
  const ProcessLock* db_file_;
  std::string db_file_path_;
  PollStats counts_;               // the store's counts of this poll
  CallBatch batch_;                // calls waiting to be stored, with distinct keys
  std::vector<CallRow> in_flight_;  // a batch sent to the database, its answer not read yet
  // The store looks at its batch in flight every this many calls: often
  // enough that its next step goes out at once, seldom enough to cost
  // nothing.
  static constexpr unsigned kPumpEvery = 16;
  unsigned pumps_ = 0;
  int64_t pending_new_ = 0;        // new calls in a transaction the store holds until the poll ends
  std::vector<CallRow> pending_;   // with a spool: those calls (up to its limit), to spool if it is lost
  CallSpool* spool_ = nullptr;
  std::time_t (*now_)(std::time_t*) = &std::time;
  int64_t spool_full_ = 0;         // calls of this poll that found the spool full
  bool failed_ = false;            // the database failed in this poll: no more tries until the next
  bool gone_ = false;              // the database's file is gone or emptied: the run ends
  std::string ended_because_;      // what became of it, for the run's end
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_STORE_SINK_H_
