#include "host/collector/session/poll_lifecycle.h"

#include <chrono>
#include <ctime>

#include "host/collector/service/service_notify.h"
#include "host/collector/session/calls_export.h"
#include "host/collector/session/file_reopen.h"
#include "host/collector/session/redirect_note.h"
#include "host/collector/session/store_delivery.h"

namespace kalvenor::host {
namespace {

// The poll's work after its last call: the database's, the calls file's,
// then the trace and the log, whose failures the summary names.
void FinishPollWork(HostState* state) {
  if (state->db != nullptr) FinishStorePoll(state);
  FinishCallsPoll(state);
  if (state->trace != nullptr) {
    state->trace->Flush();
    const std::string error = state->trace->TakeError();
    if (!error.empty()) RecordFailure(state, error);
  }
  int64_t lost = 0;
  const std::string error = state->log->TakeError(&lost);
  if (!error.empty()) RecordFailure(state, error + " (" + std::to_string(lost) + " messages not written)");
}

// The figures are not the poll's data: a file that cannot be written is
// logged, and the poll keeps its result.
void WriteMetrics(HostState* state, PollOutcome outcome, double seconds) {
  std::string error;
  if (state->metrics != nullptr &&
      !state->metrics->AddPollAndWrite(outcome, state->stats, seconds, std::time(nullptr), &error)) {
    state->log->HostMessage("kalvenor-host: " + error);
  }
}

}  // namespace

void BeginPoll(HostState* state) {
  if (state->poll_running) FinishOpenPoll(state);
  if (state->reopen_requested()) {
    ReopenFiles(state);
  } else if (const std::string moved = MovedFiles(*state); !moved.empty()) {
    // Rows written to a deleted file would be lost with it.
    ReopenFiles(state, moved);
  }
  state->poll_running = true;
  state->stats = PollStats{};
  state->batch.Clear();
  state->in_flight.clear();
  state->pending_new = 0;
  state->db_failed = false;
  state->http.Reset();
  state->received_wanted = true;
  state->poll_started = std::chrono::steady_clock::now();
  DatabaseStillThere(state);
}

void EndPoll(HostState* state, int32_t result) {
  // The driver's last messages are on disk before the stores' work, which
  // may wait on a slow database.
  state->log->Flush();
  FinishPollWork(state);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - state->poll_started).count();
  state->stats.http_status = state->http.status();
  if (state->stats.http_status >= 300 && state->stats.http_status < 400) {
    state->log->HostMessage(FormatRedirectNote(state->stats.http_status, state->http.location(),
                                               state->options.server, state->options.port));
  }
  const PollOutcome outcome = JudgePoll(result, state->stats, state->stop_signalled());
  state->polls_done += 1;
  if (outcome == PollOutcome::kFailed) state->polls_failed += 1;
  const double seconds_taken = state->poll_running ? seconds : 0.0;
  const std::string summary =
      FormatPollSummary(state->polls_done, outcome, state->stats, state->db != nullptr, seconds_taken);
  state->log->HostMessage(summary);
  NotifyStatus(summary);
  WriteMetrics(state, outcome, seconds_taken);
  state->poll_running = false;
}

void FinishOpenPoll(HostState* state) {
  FinishPollWork(state);
  state->poll_running = false;
}

int ExitStatus(const HostState& state) {
  const int limit = state.options.polls;
  if (state.db_file_gone) return 1;
  if (limit == 0) return 0;
  if (state.polls_failed > 0) return 1;
  if (state.polls_done < limit && !state.stop_signalled()) return 1;
  return 0;
}

std::string ClosingLine(const HostState& state, const std::string& stop_cause, int exit_status) {
  const std::string polls = std::to_string(state.polls_done) + (state.polls_done == 1 ? " poll" : " polls");
  std::string line = "kalvenor-host: ";
  if (state.db_file_gone) {
    line += "stopped after " + polls + ": the database " + state.db_file_path + " was deleted or replaced";
  } else if (!stop_cause.empty()) {
    line += "stopped by " + stop_cause + " after " + polls;
  } else if (state.options.polls > 0 && state.polls_done >= state.options.polls) {
    line += "stopped after " + polls + ", as many as asked for";
  } else {
    line += "the module returned after " + polls + " without a stop being asked for";
  }
  if (state.polls_failed > 0) line += std::string(" (") + std::to_string(state.polls_failed) + " failed)";
  return line + "; exit status " + std::to_string(exit_status);
}

}  // namespace kalvenor::host
