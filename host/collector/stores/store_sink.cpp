#include "host/collector/stores/store_sink.h"

#include <string>
#include <utility>
#include <vector>

namespace kalvenor::host {
namespace {

std::string FormatAmountForLog(double amount) {
  const std::string text = FormatAmount(amount);
  return text.empty() ? "?" : text;
}

}  // namespace

StoreSink::StoreSink(CallStore* db, HostLines* log, PollFailures* failures, const ProcessLock* db_file,
                     std::string db_file_path)
    : db_(db), log_(log), failures_(failures), db_file_(db_file), db_file_path_(std::move(db_file_path)) {}

// The calls that wait in the poll's transaction are lost with it.
void StoreSink::LosePending() {
  counts_.not_stored += pending_new_;
  pending_new_ = 0;
}

void StoreSink::LogConflict(const CallRow& call, double stored_amount) {
  log_->HostMessage("kalvenor-host: conflict: the call of " + call.number + " to " + call.called + " at " +
                          call.start + " lasting " + std::to_string(call.duration_seconds) +
                          " s is stored with the amount " + FormatAmountForLog(stored_amount) +
                          "; this poll delivered it with " + FormatAmountForLog(call.amount) +
                          "; the stored amount is kept, and call_conflicts holds this key with this amount (once)");
}

// Counts what became of each call of a batch; after a failure the rest of
// the poll is not tried: a locked database would otherwise hold every batch
// for the whole busy time-out.
void StoreSink::Account(const std::vector<CallRow>& calls, bool stored, const std::vector<StoreOutcome>& outcomes) {
  const std::string note = db_->TakeNote();
  if (!note.empty()) log_->HostMessage("kalvenor-host: " + note);
  if (!stored) {
    counts_.not_stored += static_cast<int64_t>(calls.size());
    // With the poll's transaction the earlier batches are lost too.
    LosePending();
    if (!failed_) {
      failures_->Record("cannot store the calls in the database " + db_->path() + ": " + db_->LastError() +
                        "; they are stored when the server sends them again");
    }
    failed_ = true;
    return;
  }
  for (size_t i = 0; i < outcomes.size() && i < calls.size(); ++i) {
    switch (outcomes[i].result) {
      case StoreResult::kNew:
        (db_->HoldsPollTransaction() ? pending_new_ : counts_.stored_new) += 1;
        break;
      case StoreResult::kAlreadyStored:
        counts_.stored_existing += 1;
        break;
      case StoreResult::kConflict:
        counts_.conflicts += 1;
        LogConflict(calls[i], outcomes[i].stored_amount);
        break;
    }
  }
}

// Reads the answer to the batch in flight.
void StoreSink::FinishInFlight() {
  if (in_flight_.empty()) return;
  std::vector<StoreOutcome> outcomes;
  const bool stored = !failed_ && db_->FinishBatch(in_flight_, &outcomes);
  Account(in_flight_, stored, outcomes);
  in_flight_.clear();
}

// Reads the answer to the batch before, then sends this one; at most one
// batch is in flight, so a key that comes again meets the first delivery.
void StoreSink::WriteBatch() {
  FinishInFlight();
  if (batch_.calls.empty()) return;
  if (failed_ || !db_->SendBatch(batch_.calls)) {
    Account(batch_.calls, false, {});
  } else {
    in_flight_ = std::move(batch_.calls);
  }
  batch_.Clear();
}

// A SQLite file deleted or replaced (its name no longer names the file the
// lock holds), or emptied under the host (the store finds it), ends the run:
// a restart then opens the file that stands there, or refuses an emptied
// one until it is restored.
bool StoreSink::StillThere() {
  if (gone_) return false;
  std::string why;
  std::string next = "ending so that a restart opens it anew";
  if (db_file_ != nullptr && !db_file_->StillNames(db_file_path_)) {
    why = "was deleted or replaced";
  } else {
    why = db_->Vanished();
    next = "ending; a restart refuses it until it is restored from a copy";
  }
  if (why.empty()) return true;
  gone_ = true;
  failed_ = true;
  ended_because_ = "the database " + db_->path() + " " + why;
  failures_->Record(ended_because_ + " while the host ran; " + next);
  return false;
}

void StoreSink::PollStarted() {
  counts_ = PollStats{};
  batch_.Clear();
  in_flight_.clear();
  pending_new_ = 0;
  failed_ = false;
  db_->PollBegins();
  StillThere();
}

void StoreSink::CallDelivered(const DeliveredCall& delivered) {
  if (failed_) {
    counts_.not_stored += 1;
    return;
  }
  const CallRow& call = delivered.row();
  // A key that comes again within the batch goes into the next one, so that
  // it meets the first delivery in the database.
  if (!batch_.Add(call)) {
    WriteBatch();
    if (failed_) {
      counts_.not_stored += 1;
      return;
    }
    batch_.Add(call);
  }
  if (batch_.Full()) {
    WriteBatch();
  } else if (!in_flight_.empty()) {
    db_->Pump();
  }
}

void StoreSink::FinishPoll(PollStats* stats, PollFailures*) {
  WriteBatch();
  FinishInFlight();
  // Calls committed to a file that is gone would be lost with it, and must
  // not reach the calls file.
  if (!StillThere()) LosePending();
  if (db_->EndPoll()) {
    counts_.stored_new += pending_new_;
    pending_new_ = 0;
  } else {
    LosePending();
    failures_->Record("cannot commit the poll's calls to the database " + db_->path() + ": " + db_->LastError() +
                      "; they are stored when the server sends them again");
  }
  stats->stored_new += counts_.stored_new;
  stats->stored_existing += counts_.stored_existing;
  stats->conflicts += counts_.conflicts;
  stats->not_stored += counts_.not_stored;
  if (gone_) stats->ends_run = ended_because_;
  counts_ = PollStats{};
}

}  // namespace kalvenor::host
