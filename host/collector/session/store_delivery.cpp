#include "host/collector/session/store_delivery.h"

#include <string>
#include <utility>
#include <vector>

namespace kalvenor::host {
namespace {

std::string FormatAmountForLog(double amount) {
  const std::string text = FormatAmount(amount);
  return text.empty() ? "?" : text;
}

// The calls that wait in the poll's transaction are lost with it.
void LosePending(HostState* state) {
  state->stats.not_stored += state->pending_new;
  state->pending_new = 0;
}

void LogConflict(HostState* state, const CallRow& call, double stored_amount) {
  state->log->HostMessage("kalvenor-host: conflict: the call of " + call.number + " to " + call.called + " at " +
                          call.start + " lasting " + std::to_string(call.duration_seconds) +
                          " s is stored with the amount " + FormatAmountForLog(stored_amount) +
                          "; this poll delivered it with " + FormatAmountForLog(call.amount) +
                          "; the stored amount is kept and this delivery is recorded in call_conflicts");
}

// Counts what became of each call of a batch; after a failure the rest of
// the poll is not tried: a locked database would otherwise hold every batch
// for the whole busy time-out.
void Account(HostState* state, const std::vector<CallRow>& calls, bool stored,
             const std::vector<StoreOutcome>& outcomes) {
  const std::string note = state->db->TakeNote();
  if (!note.empty()) state->log->HostMessage("kalvenor-host: " + note);
  if (!stored) {
    state->stats.not_stored += static_cast<int64_t>(calls.size());
    // With the poll's transaction the earlier batches are lost too.
    LosePending(state);
    if (!state->db_failed) {
      RecordFailure(state, "cannot store the calls in the database " + state->db->path() + ": " +
                               state->db->LastError() + "; they are stored when the server sends them again");
    }
    state->db_failed = true;
    return;
  }
  for (size_t i = 0; i < outcomes.size() && i < calls.size(); ++i) {
    switch (outcomes[i].result) {
      case StoreResult::kNew:
        (state->db->HoldsPollTransaction() ? state->pending_new : state->stats.stored_new) += 1;
        break;
      case StoreResult::kAlreadyStored:
        state->stats.stored_existing += 1;
        break;
      case StoreResult::kConflict:
        state->stats.conflicts += 1;
        LogConflict(state, calls[i], outcomes[i].stored_amount);
        break;
    }
  }
}

// Reads the answer to the batch in flight.
void FinishInFlight(HostState* state) {
  if (state->in_flight.empty()) return;
  std::vector<StoreOutcome> outcomes;
  const bool stored = !state->db_failed && state->db->FinishBatch(state->in_flight, &outcomes);
  Account(state, state->in_flight, stored, outcomes);
  state->in_flight.clear();
}

// Reads the answer to the batch before, then sends this one; at most one
// batch is in flight, so a key that comes again meets the first delivery.
void WriteBatch(HostState* state) {
  FinishInFlight(state);
  CallBatch& batch = state->batch;
  if (batch.calls.empty()) return;
  if (state->db_failed || !state->db->SendBatch(batch.calls)) {
    Account(state, batch.calls, false, {});
  } else {
    state->in_flight = std::move(batch.calls);
  }
  batch.Clear();
}

}  // namespace

bool DatabaseStillThere(HostState* state) {
  if (state->db_file == nullptr || state->db_file_gone) return !state->db_file_gone;
  if (state->db_file->StillNames(state->db_file_path)) return true;
  state->db_file_gone = true;
  state->db_failed = true;
  RecordFailure(state, "the database " + state->db_file_path +
                           " was deleted or replaced while the host ran; ending so that a restart opens it anew");
  return false;
}

void StoreCall(HostState* state, const CallRow& call) {
  if (state->db == nullptr) {
    if (state->csv != nullptr) state->csv->Add(call);
    return;
  }
  if (state->db_failed) {
    state->stats.not_stored += 1;
    return;
  }
  // A key that comes again within the batch goes into the next one, so that
  // it meets the first delivery in the database.
  if (!state->batch.Add(call)) {
    WriteBatch(state);
    if (state->db_failed) {
      state->stats.not_stored += 1;
      return;
    }
    state->batch.Add(call);
  }
  if (state->batch.Full()) {
    WriteBatch(state);
  } else if (!state->in_flight.empty()) {
    state->db->Pump();
  }
}

void FinishStorePoll(HostState* state) {
  WriteBatch(state);
  FinishInFlight(state);
  // Calls committed to a file that is gone would be lost with it, and must
  // not reach the calls file.
  if (!DatabaseStillThere(state)) LosePending(state);
  if (state->db->EndPoll()) {
    state->stats.stored_new += state->pending_new;
    state->pending_new = 0;
  } else {
    LosePending(state);
    RecordFailure(state, "cannot commit the poll's calls to the database " + state->db->path() + ": " +
                             state->db->LastError() + "; they are stored when the server sends them again");
  }
}

}  // namespace kalvenor::host
