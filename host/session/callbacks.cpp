#include "host/session/callbacks.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string_view>

#include "host/log/date_stamp.h"
#include "host/session/driver_texts.h"
#include "host/system/service_notify.h"

namespace kalvenor::host {
namespace {

HostState* State(void* context) { return static_cast<HostState*>(context); }

bool StartsWith(const char* text, std::string_view prefix) {
  return text != nullptr && std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

// Logs a failed write the first time it shows in a poll; the summary then
// names every one of them.
void RecordFailure(HostState* state, const std::string& text) {
  for (const std::string& known : state->stats.failures) {
    if (known == text) return;
  }
  state->stats.failures.push_back(text);
  state->log->HostMessage("kalvenor-host: " + text);
}

// Whether the database's path still names the file the host stores into;
// when not, the poll fails and the host ends after it, so that a restart
// opens the file that stands there now.
bool DatabaseStillThere(HostState* state) {
  if (state->db_file == nullptr || state->db_file_gone) return !state->db_file_gone;
  if (state->db_file->StillNames(state->db_file_path)) return true;
  state->db_file_gone = true;
  state->db_failed = true;
  RecordFailure(state, "the database " + state->db_file_path +
                           " was deleted or replaced while the host ran; ending so that a restart opens it anew");
  return false;
}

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

std::string FormatAmountForLog(double amount) {
  const std::string text = FormatAmount(amount);
  return text.empty() ? "?" : text;
}

// The calls that wait in the poll's transaction are lost with it.
void LosePending(HostState* state) {
  state->stats.not_stored += state->pending_new;
  state->pending_new = 0;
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
    const CallRow& call = calls[i];
    switch (outcomes[i].result) {
      case StoreResult::kNew:
        if (state->db->HoldsPollTransaction()) {
          state->pending_new += 1;
        } else {
          state->stats.stored_new += 1;
        }
        break;
      case StoreResult::kAlreadyStored:
        state->stats.stored_existing += 1;
        break;
      case StoreResult::kConflict:
        state->stats.conflicts += 1;
        state->log->HostMessage("kalvenor-host: conflict: the call of " + call.number + " to " + call.called +
                                " at " + call.start + " lasting " + std::to_string(call.duration_seconds) +
                                " s is stored with the amount " + FormatAmountForLog(outcomes[i].stored_amount) +
                                "; this poll delivered it with " + FormatAmountForLog(call.amount) +
                                "; the stored amount is kept and this delivery is recorded in call_conflicts");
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

void FlushStores(HostState* state) {
  if (state->db != nullptr) {
    WriteBatch(state);
    FinishInFlight(state);
    // Calls committed to a file that is gone would be lost with it, and
    // must not reach the calls file.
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
  std::string error;
  if (state->csv != nullptr && state->db != nullptr) {
    if (!state->db_file_gone) ExportNewCalls(state);
  } else if (state->csv != nullptr) {
    if (!state->csv->Flush(&error)) RecordFailure(state, error);
    const int64_t dropped = state->csv->TakeDroppedRows();
    if (dropped > 0) {
      RecordFailure(state, std::to_string(dropped) + " rows of the calls file " + state->csv->Name() +
                               " were dropped: too many were waiting after failed writes");
    }
  }
  if (state->trace != nullptr) {
    state->trace->Flush();
    error = state->trace->TakeError();
    if (!error.empty()) RecordFailure(state, error);
  }
  int64_t lost = 0;
  error = state->log->TakeError(&lost);
  if (!error.empty()) RecordFailure(state, error + " (" + std::to_string(lost) + " messages not written)");
}

bool IsUrlWithScheme(std::string_view text) {
  const size_t colon = text.find("://");
  return colon != std::string_view::npos && colon > 0 &&
         text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") == colon;
}

void EndPoll(HostState* state, int32_t result) {
  // The driver's last messages are on disk before the stores' work, which
  // may wait on a slow database.
  state->log->Flush();
  FlushStores(state);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - state->poll_started).count();
  state->stats.http_status = state->http.status();
  if (state->stats.http_status >= 300 && state->stats.http_status < 400) {
    state->log->HostMessage(FormatRedirectNote(state->stats.http_status, state->http.location(), state->server,
                                               state->port));
  }
  const PollOutcome outcome = JudgePoll(result, state->stats, state->stop_signalled());
  state->polls_done += 1;
  if (outcome == PollOutcome::kFailed) state->polls_failed += 1;
  const double seconds_taken = state->poll_running ? seconds : 0.0;
  const std::string summary =
      FormatPollSummary(state->polls_done, outcome, state->stats, state->db != nullptr, seconds_taken);
  state->log->HostMessage(summary);
  NotifyStatus(summary);
  std::string error;
  // The figures are not the poll's data: a file that cannot be written is
  // logged, and the poll keeps its result.
  if (state->metrics != nullptr && !state->metrics->AddPollAndWrite(outcome, state->stats, seconds_taken,
                                                                    std::time(nullptr), &error)) {
    state->log->HostMessage("kalvenor-host: " + error);
  }
  state->poll_running = false;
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

int32_t KALVENOR_CALLBACK OnGetUser(void* context, char* buffer, int32_t capacity) {
  try {
    return CopyCredential(State(context)->user, buffer, capacity);
  } catch (...) {
    return CopyCredential(std::string(), buffer, capacity);
  }
}

int32_t KALVENOR_CALLBACK OnGetPassword(void* context, char* buffer, int32_t capacity) {
  try {
    return CopyCredential(State(context)->password, buffer, capacity);
  } catch (...) {
    return CopyCredential(std::string(), buffer, capacity);
  }
}

// The received bytes that are wanted: the status and, for a redirect, the
// header block; with a trace file all of them.
int32_t ReadReceived(HostState* state, const unsigned char* byte) {
  try {
    if (byte == nullptr) return 0;
    state->http.Feed(*byte);
    if (state->trace != nullptr) state->trace->Write(byte, 1);
    state->received_wanted = state->trace != nullptr || !state->http.done();
  } catch (...) {
  }
  return 0;
}

// Called once for every received byte (some 150 per call line): without a
// trace file it returns at once when ReadReceived has what it needs.
int32_t KALVENOR_CALLBACK OnTraceReceived(void* context, const unsigned char* byte) {
  HostState* state = State(context);
  if (!state->received_wanted) return 0;
  return ReadReceived(state, byte);
}

int32_t KALVENOR_CALLBACK OnTraceSent(void* context, const unsigned char* block, int32_t length) {
  try {
    if (State(context)->trace != nullptr && length > 0) {
      State(context)->trace->Write(block, static_cast<size_t>(length));
      // Sent blocks are few; flushing them lets a reader follow the trace.
      State(context)->trace->Flush();
    }
  } catch (...) {
  }
  return 0;
}

int32_t KALVENOR_CALLBACK OnStopRequested(void* context) {
  HostState* state = State(context);
  const auto stop = [] {
    NotifyStopping();
    return 1;
  };
  try {
    // The driver asks between polls and from its transfer's progress: a
    // host that stops asking (stuck in a write, a lock) misses its watchdog.
    NotifyAlive();
    if (state->stop_signalled()) return stop();
    if (state->reopen_requested()) ReopenFiles(state);
    // Inside a poll the driver asks from its transfer callbacks: answer at
    // once, so that the transfer runs at full speed; what the log and the
    // trace gathered is written at least once a second.
    if (state->poll_running) {
      state->log->FlushIfDue();
      if (state->trace != nullptr) state->trace->FlushIfDue();
      return 0;
    }
    if (state->polls_limit > 0 && state->polls_done >= state->polls_limit) return stop();
    if (state->db_file_gone) return stop();
    // Between polls the driver asks without pause; the tick keeps that loop
    // from spinning.
    state->pause(state->tick_ms);
    return state->stop_signalled() ? stop() : 0;
  } catch (...) {
    return 1;
  }
}

int32_t KALVENOR_CALLBACK OnCallRecord(void* context, int32_t, const KalvenorDateTime*,
                                       const KalvenorDateTime* start, const KalvenorDateTimeSpan* duration,
                                       const char* number, int32_t, double amount, const char* called) {
  try {
    HostState* state = State(context);
    state->stats.calls_delivered += 1;
    if (state->db == nullptr && state->csv == nullptr) return 0;
    CallRow call;
    call.start = FormatDateTimeOrEmpty(start);
    if (!SpanSeconds(duration, &call.duration_seconds)) call.duration_seconds = 0;
    const Cp1250ToUtf8& converter = state->log->converter();
    call.number = converter.Convert(number != nullptr ? number : "");
    call.called = converter.Convert(called != nullptr ? called : "");
    call.amount = amount;
    StoreCall(state, call);
  } catch (...) {
  }
  return 0;
}

int32_t KALVENOR_CALLBACK OnLog(void* context, const KalvenorDateTime* time, const char* text) {
  try {
    HostState* state = State(context);
    if (text != nullptr && std::strcmp(text, driver_texts::kPollStarts) == 0) BeginPoll(state);
    if (StartsWith(text, driver_texts::kLineReceived)) state->stats.lines_received += 1;
    if (StartsWith(text, driver_texts::kInvalidCall)) state->stats.invalid_lines += 1;
    if (StartsWith(text, driver_texts::kLineTooLong)) {
      state->stats.lines_received += 1;
      state->stats.invalid_lines += 1;
    }
    state->log->DriverMessage(time, text);
  } catch (...) {
  }
  return 0;
}

int32_t KALVENOR_CALLBACK OnPollResult(void* context, int32_t result) {
  try {
    EndPoll(State(context), result);
  } catch (...) {
    State(context)->poll_running = false;
  }
  return 0;
}

}  // namespace

std::string ClosingLine(const HostState& state, const std::string& stop_cause, int exit_status) {
  const std::string polls = std::to_string(state.polls_done) + (state.polls_done == 1 ? " poll" : " polls");
  std::string line = "kalvenor-host: ";
  if (state.db_file_gone) {
    line += "stopped after " + polls + ": the database " + state.db_file_path + " was deleted or replaced";
  } else if (!stop_cause.empty()) {
    line += "stopped by " + stop_cause + " after " + polls;
  } else if (state.polls_limit > 0 && state.polls_done >= state.polls_limit) {
    line += "stopped after " + polls + ", as many as asked for";
  } else {
    line += "the module returned after " + polls + " without a stop being asked for";
  }
  if (state.polls_failed > 0) line += std::string(" (") + std::to_string(state.polls_failed) + " failed)";
  return line + "; exit status " + std::to_string(exit_status);
}

int32_t CopyCredential(const std::string& text, char* buffer, int32_t capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  const size_t length = std::min(text.size(), static_cast<size_t>(capacity) - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return static_cast<int32_t>(length);
}

void FillHostRecord(HostState* state, HostRecord* record) {
  std::memset(record, 0, sizeof *record);
  record->pContext = state;
  record->fnGetUser = &OnGetUser;
  record->fnGetPassword = &OnGetPassword;
  record->fnTraceReceived = &OnTraceReceived;
  record->fnTraceSent = &OnTraceSent;
  record->fnStopRequested = &OnStopRequested;
  record->fnCallRecord = &OnCallRecord;
  record->fnLog = &OnLog;
  record->fnPollResult = &OnPollResult;
  record->nInterval = state->interval;
  record->strServer = state->server.c_str();
  record->strPath = state->path.c_str();
  record->nPort = state->port;
}

void FinishOpenPoll(HostState* state) {
  FlushStores(state);
  state->poll_running = false;
}

bool StartCallsExport(HostState* state, std::string* error) {
  CallStore* db = state->db;
  CsvCallStore* csv = state->csv;
  csv->KeepRowsOfFailedWrites(false);
  const auto failed = [&](const std::string& what) {
    *error = "cannot " + what + " in the database " + db->path() + ": " + db->LastError();
    return false;
  };
  bool found = false;
  int64_t rowid = 0;
  int64_t size = 0;
  // Standard output gets the calls stored from now on.
  if (csv->path() != "-" && !db->ReadExportMark(csv->path(), &found, &rowid, &size)) {
    return failed("read how far the calls file " + csv->path() + " is written");
  }
  if (!found) {
    // Rows the database has no record of (a new or another database beside
    // an old calls file) would be followed by calls that they may hold
    // already.
    if (csv->path() != "-" && csv->Size() > static_cast<int64_t>(CsvHeader().size())) {
      *error = "the calls file " + csv->path() + " holds rows that the database " + db->path() +
               " has no record of (a calls file beside a new or another database): its calls would stand in it "
               "twice; give --calls a new file, move this one away, or use the database that wrote it";
      return false;
    }
    if (!db->LastRowid(&rowid)) return failed("read the stored calls");
    state->exported_rowid = rowid;
    if (csv->path() != "-" && !db->WriteExportMark(csv->path(), rowid, csv->Size())) {
      return failed("record how far the calls file " + csv->path() + " is written");
    }
    return true;
  }
  const int64_t now = csv->Size();
  if (now > size) {
    if (!csv->CutBack(size, error)) return false;
    state->log->HostMessage("kalvenor-host: the calls file " + csv->path() + " held " + std::to_string(now - size) +
                            " bytes written after the last mark in the database (a run was stopped before it "
                            "could record them); cut back, and those calls are written again");
  }
  state->exported_rowid = rowid;
  ExportNewCalls(state);
  return true;
}

void ExportNewCalls(HostState* state) {
  CallStore* db = state->db;
  CsvCallStore* csv = state->csv;
  const int64_t start = csv->Size();
  int64_t last = state->exported_rowid;
  std::string error;
  if (!db->ForEachStoredAfter(state->exported_rowid, [csv](const CallRow& call) { csv->Add(call); }, &last)) {
    RecordFailure(state, "cannot read the stored calls from the database " + db->path() + " for the calls file: " +
                             db->LastError() + "; they are written at the next poll");
    csv->CutBack(start, &error);
    return;
  }
  if (!csv->Flush(&error)) {
    // Rows that reached the file before the failure go too: the next
    // export writes them all again, from the mark.
    std::string cut_error;
    if (!csv->CutBack(start, &cut_error)) error += "; " + cut_error;
    RecordFailure(state, error);
    return;
  }
  state->exported_rowid = last;
  if (csv->path() != "-" && !db->WriteExportMark(csv->path(), last, csv->Size())) {
    RecordFailure(state, "cannot record in the database " + db->path() + " how far the calls file " + csv->path() +
                             " is written: " + db->LastError());
  }
}

void ReopenFiles(HostState* state, const std::string& why) {
  std::string reopened;
  std::string error;
  std::string note;
  const auto reopen = [&](bool ok, const std::string& what, const std::string& path) {
    if (ok) {
      reopened += (reopened.empty() ? "" : ", ") + what + " " + path;
    } else {
      state->log->HostMessage("kalvenor-host: " + why + ": " + error + "; the old file is kept");
    }
  };
  if (!state->log_path.empty()) reopen(state->log->Reopen(&error), "the log file", state->log_path);
  if (state->trace != nullptr) reopen(state->trace->Reopen(&error), "the trace file", state->trace->path());
  if (state->csv != nullptr && state->csv->path() != "-") {
    reopen(state->csv->Reopen(&error, &note), "the calls file", state->csv->path());
    if (!note.empty()) state->log->HostMessage("kalvenor-host: " + note);
  }
  state->log->HostMessage("kalvenor-host: " + why + ": " +
                          (reopened.empty() ? std::string("no file to reopen") : "reopened " + reopened));
}

std::string FormatRedirectNote(int status, const std::string& location, const std::string& server, int port) {
  std::string note = "kalvenor-host: the server answered HTTP " + std::to_string(status);
  if (location.empty()) {
    return note + " without a Location; redirects are not followed: ask the server's operator for its new "
                  "address and set --server to it";
  }
  note += " with Location: " + location + "; redirects are not followed: ";
  constexpr char kAlone[] = " (without --port or --path beside it)";
  if (IsUrlWithScheme(location)) return note + "set --server " + location + kAlone;
  if (location.front() != '/') return note + "set --server to the address it names";
  // A path on the same server: the scheme and host as polled now (the host
  // holds them without the port and path) and the port; "//host/path" keeps
  // only the scheme.
  const std::string base =
      IsUrlWithScheme(server) ? server : std::string(port == 443 ? "https://" : "http://") + server;
  if (location.size() > 1 && location[1] == '/') {
    return note + "set --server " + base.substr(0, base.find("://") + 1) + location + kAlone;
  }
  return note + "set --server " + base + ":" + std::to_string(port) + location + kAlone;
}

int ExitStatus(const HostState& state) {
  if (state.db_file_gone) return 1;
  if (state.polls_limit == 0) return 0;
  if (state.polls_failed > 0) return 1;
  if (state.polls_done < state.polls_limit && !state.stop_signalled()) return 1;
  return 0;
}

}  // namespace kalvenor::host
