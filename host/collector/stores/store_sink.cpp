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
    : db_(db), log_(log), failures_(failures), db_file_(db_file), db_file_path_(std::move(db_file_path)) {
  batch_.bounds = db_->Bounds();
}

// The calls that wait in the poll's transaction are lost with it: those
// kept go to the spool.
void StoreSink::LosePending() {
  for (const CallRow& call : pending_) SpoolCall(call);
  counts_.not_stored += pending_new_ - static_cast<int64_t>(pending_.size());
  pending_new_ = 0;
  pending_.clear();
}

// A call the database could not take: into the spool, when there is one
// and it has room.
void StoreSink::SpoolCall(const CallRow& call) {
  if (spool_ == nullptr) {
    counts_.not_stored += 1;
    return;
  }
  switch (spool_->Add(call, static_cast<int64_t>(now_(nullptr)))) {
    case CallSpool::Added::kAdded:
      counts_.spooled += 1;
      break;
    case CallSpool::Added::kAlreadyIn:
      counts_.already_spooled += 1;
      break;
    case CallSpool::Added::kFull:
      counts_.not_stored += 1;
      spool_full_ += 1;
      break;
  }
}

// What becomes of the calls a failure leaves, for its message.
std::string StoreSink::Kept() const {
  return spool_ != nullptr ? "; they are kept in the spool " + spool_->path() + " until the database takes them"
                           : "; they are stored when the server sends them again";
}

// The spool's calls, in their order, before the poll's: each batch as the
// poll's are, then committed; the calls the database holds for sure are
// taken out of the spool. After a failure the spool keeps the rest, and the
// poll's calls go there behind them.
void StoreSink::StoreSpool() {
  if (spool_ == nullptr || spool_->committed() == 0 || failed_) return;
  const std::vector<SpooledCall>& spooled = spool_->calls();
  const size_t total = spool_->committed();
  size_t sent = 0;
  size_t committed = 0;
  CallBatch batch;
  batch.bounds = db_->Bounds();
  std::vector<StoreOutcome> outcomes;
  const auto store = [&]() {
    if (batch.calls.empty()) return true;
    const bool stored = db_->StoreBatch(batch.calls, &outcomes);
    const std::string note = db_->TakeNote();
    if (!note.empty()) log_->HostMessage("kalvenor-host: " + note);
    if (!stored) return false;
    for (size_t i = 0; i < outcomes.size() && i < batch.calls.size(); ++i) {
      if (outcomes[i].result == StoreResult::kConflict) LogConflict(batch.calls[i], outcomes[i].stored_amount);
      if (outcomes[i].result == StoreResult::kRefused) {
        LogRefused(batch.calls[i], outcomes[i].reason);
        counts_.refused += 1;
      }
    }
    sent += batch.calls.size();
    if (!db_->HoldsPollTransaction()) committed = sent;
    batch.Clear();
    return true;
  };
  bool ok = true;
  for (size_t i = 0; i < total && ok; ++i) {
    if (!batch.Add(spooled[i].call)) {
      ok = store();
      if (ok) batch.Add(spooled[i].call);
    }
    if (ok && batch.Full()) ok = store();
  }
  if (ok) ok = store();
  if (ok) ok = db_->EndPoll();
  if (ok) committed = sent;
  if (!ok) {
    failed_ = true;
    failures_->Record("cannot store the spool's calls in the database " + db_->path() + ": " + db_->LastError() +
                      "; " + std::to_string(total - committed) + " calls wait in the spool " + spool_->path());
  }
  if (committed == 0) return;
  counts_.unspooled += static_cast<int64_t>(committed);
  std::string error;
  if (!spool_->DropFront(committed, &error)) {
    failures_->Record("cannot take the stored calls out of the spool: " + error +
                      "; they are stored again from it, as already stored");
  }
}

// Syncs the calls spooled in this poll; the summary counts them after.
void StoreSink::CommitSpool(PollFailures* failures) {
  if (spool_ == nullptr) return;
  size_t lost = 0;
  std::string error;
  if (!spool_->Commit(&lost, &error)) {
    counts_.spooled -= static_cast<int64_t>(lost);
    counts_.not_stored += static_cast<int64_t>(lost);
    failures->Record("cannot keep " + std::to_string(lost) + " calls in the spool: " + error +
                     "; they are stored when the server sends them again");
  }
  if (spool_full_ > 0) {
    failures->Record("the spool " + spool_->path() + " is full (" + std::to_string(spool_->limit()) + " calls): " +
                     std::to_string(spool_full_) +
                     " calls are not stored; they are stored when the server sends them again once the database "
                     "has taken the spool's calls (or give a larger --spool-limit)");
  }
  counts_.spool_waiting = static_cast<int64_t>(spool_->committed());
  counts_.spool_since = spool_->oldest();
}

void StoreSink::LogConflict(const CallRow& call, double stored_amount) {
  log_->HostMessage("kalvenor-host: conflict: the call of " + call.number + " to " + call.called + " at " +
                          call.start + " lasting " + std::to_string(call.duration_seconds) +
                          " s is stored with the amount " + FormatAmountForLog(stored_amount) +
                          "; this poll delivered it with " + FormatAmountForLog(call.amount) +
                          "; the stored amount is kept, and call_conflicts holds this key with this amount (once)");
}

void StoreSink::LogRefused(const CallRow& call, const std::string& reason) {
  log_->HostMessage("kalvenor-host: refused: the database refused the call of " + call.number + " to " + call.called +
                    " at " + call.start + " (" + reason +
                    "); it is kept in refused_calls with its delivered bytes, and the other calls are stored");
}

// Counts what became of each call of a batch; after a failure the rest of
// the poll is not tried: a locked database would otherwise hold every batch
// for the whole busy time-out.
void StoreSink::Account(const std::vector<CallRow>& calls, bool stored, const std::vector<StoreOutcome>& outcomes) {
  const std::string note = db_->TakeNote();
  if (!note.empty()) log_->HostMessage("kalvenor-host: " + note);
  if (!stored) {
    // With the poll's transaction the earlier batches are lost too; they
    // go to the spool first, in the order they came.
    LosePending();
    for (const CallRow& call : calls) SpoolCall(call);
    if (!failed_) {
      failures_->Record("cannot store the calls in the database " + db_->path() + ": " + db_->LastError() + Kept());
    }
    failed_ = true;
    return;
  }
  for (size_t i = 0; i < outcomes.size() && i < calls.size(); ++i) {
    switch (outcomes[i].result) {
      case StoreResult::kNew:
        if (!db_->HoldsPollTransaction()) {
          counts_.stored_new += 1;
          break;
        }
        pending_new_ += 1;
        if (spool_ != nullptr && pending_.size() < spool_->limit()) pending_.push_back(calls[i]);
        break;
      case StoreResult::kAlreadyStored:
        counts_.stored_existing += 1;
        break;
      case StoreResult::kConflict:
        counts_.conflicts += 1;
        LogConflict(calls[i], outcomes[i].stored_amount);
        break;
      case StoreResult::kRefused:
        counts_.refused += 1;
        LogRefused(calls[i], outcomes[i].reason);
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
  // The store may read the calls until FinishBatch: they stay where they
  // are sent from.
  in_flight_ = std::move(batch_.calls);
  batch_.Clear();
  if (failed_ || !db_->SendBatch(in_flight_)) {
    Account(in_flight_, false, {});
    in_flight_.clear();
  }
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
  pending_.clear();
  spool_full_ = 0;
  failed_ = false;
  db_->PollBegins();
  if (StillThere()) StoreSpool();
}

void StoreSink::CallDelivered(const DeliveredCall& delivered) {
  const CallRow& call = delivered.row();
  if (failed_) {
    SpoolCall(call);
    return;
  }
  // A key that comes again within the batch goes into the next one, so that
  // it meets the first delivery in the database.
  if (!batch_.Add(call)) {
    WriteBatch();
    if (failed_) {
      SpoolCall(call);
      return;
    }
    batch_.Add(call);
  }
  if (batch_.Full()) {
    WriteBatch();
  } else if (!in_flight_.empty() && ++pumps_ % kPumpEvery == 0) {
    db_->Pump();
  }
}

// While the transfer waits, the batch in flight moves on at the driver's
// ticks.
void StoreSink::Tick() {
  if (!in_flight_.empty()) db_->Pump();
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
    pending_.clear();
  } else {
    LosePending();
    // After a failure in this poll its cause is logged already.
    if (!failed_) {
      failures_->Record("cannot commit the poll's calls to the database " + db_->path() + ": " + db_->LastError() +
                        Kept());
    }
  }
  CommitSpool(failures_);
  stats->stored_new += counts_.stored_new;
  stats->stored_existing += counts_.stored_existing;
  stats->conflicts += counts_.conflicts;
  stats->refused += counts_.refused;
  stats->not_stored += counts_.not_stored;
  stats->spooled += counts_.spooled;
  stats->already_spooled += counts_.already_spooled;
  stats->unspooled += counts_.unspooled;
  stats->spool_waiting += counts_.spool_waiting;
  stats->spool_since = counts_.spool_since;
  if (gone_) stats->ends_run = ended_because_;
  counts_ = PollStats{};
}

}  // namespace kalvenor::host
