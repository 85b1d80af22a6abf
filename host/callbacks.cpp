/*
 * Connects the driver's callbacks to the host's state, which FillHostRecord puts in the record and
 * each callback gets back as its context. A poll opens when OnLog sees the driver's start message,
 * gathers counts and calls through OnLog and OnCallRecord, and closes in OnPollResult, which
 * flushes the stores and logs a summary. poll_running marks that span and decides how
 * OnStopRequested answers. Each callback catches exceptions, so that none runs into the driver.
 */
#include "host/callbacks.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "host/date_stamp.h"
#include "host/driver_texts.h"

namespace kalvenor::host {
namespace {

HostState* State(void* context) { return static_cast<HostState*>(context); }

bool StartsWith(const char* text, std::string_view prefix) {
  return text != nullptr && std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

void BeginPoll(HostState* state) {
  // A poll that ended without a result is closed first, so that its calls are committed before the
  // counts are reset.
  if (state->poll_running) FinishOpenPoll(state);
  state->poll_running = true;
  state->stats = PollStats{};
  state->poll_started = std::chrono::steady_clock::now();
  // The flag is tested last, so Begin runs for each poll even after an error was logged. Begin,
  // Insert and Commit share the flag: while it is set, further database failures are not logged.
  if (state->db != nullptr && !state->db->Begin() && !state->db_error_logged) {
    state->db_error_logged = true;
    state->log->HostMessage("kalvenor-host: cannot begin a database transaction: " + state->db->LastError());
  }
}

void FlushStores(HostState* state) {
  if (state->db != nullptr && !state->db->Commit() && !state->db_error_logged) {
    state->db_error_logged = true;
    state->log->HostMessage("kalvenor-host: cannot commit the poll's calls: " + state->db->LastError());
  }
  if (state->csv != nullptr && !state->csv->Flush() && !state->csv_error_logged) {
    state->csv_error_logged = true;
    state->log->HostMessage("kalvenor-host: cannot write the calls file");
  }
  if (state->trace != nullptr) state->trace->Flush();
}

// The flush comes first, so the summary follows the commit and its time includes it. poll_running
// is read before it is cleared: a result without a start message reports 0.0 seconds, not the time
// since an older start.
void EndPoll(HostState* state, int32_t result) {
  FlushStores(state);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - state->poll_started).count();
  state->polls_done += 1;
  if (result != 0) state->polls_failed += 1;
  state->log->HostMessage(FormatPollSummary(state->polls_done, result, state->stats, state->db != nullptr,
                                            state->poll_running ? seconds : 0.0));
  state->poll_running = false;
}

// The CSV row is written whatever the database answers.
void StoreCall(HostState* state, const CallRow& call) {
  if (state->csv != nullptr && !state->csv->Write(call) && !state->csv_error_logged) {
    state->csv_error_logged = true;
    state->log->HostMessage("kalvenor-host: cannot write the calls file");
  }
  if (state->db == nullptr) return;
  switch (state->db->Insert(call)) {
    case StoreResult::kNew:
      state->stats.stored_new += 1;
      break;
    case StoreResult::kAlreadyStored:
      state->stats.stored_existing += 1;
      break;
    case StoreResult::kError:
      if (!state->db_error_logged) {
        state->db_error_logged = true;
        state->log->HostMessage("kalvenor-host: cannot store a call: " + state->db->LastError());
      }
      break;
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

// Does not flush, which would cost one flush per received byte; OnTraceSent and FlushStores do
// that.
int32_t KALVENOR_CALLBACK OnTraceReceived(void* context, const unsigned char* byte) {
  try {
    if (State(context)->trace != nullptr) State(context)->trace->Write(byte, 1);
  } catch (...) {
  }
  return 0;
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

// Returns 1 to stop, also after an exception. The limit is tested only between polls, so it does
// not cut one short: with a limit of 3, the third result raises polls_done to 3 and the next
// question gets 1. A limit of 0 or less means no limit.
int32_t KALVENOR_CALLBACK OnStopRequested(void* context) {
  HostState* state = State(context);
  try {
    if (state->stop_signalled()) return 1;
    // Inside a poll the driver asks from its transfer callbacks: answer at
    // once, so that the transfer runs at full speed.
    if (state->poll_running) return 0;
    if (state->polls_limit > 0 && state->polls_done >= state->polls_limit) return 1;
    // Between polls the driver asks without pause; the tick keeps that loop
    // from spinning.
    state->pause(state->tick_ms);
    return state->stop_signalled() ? 1 : 0;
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
    CallRow call;
    call.start = FormatDateTimeOrEmpty(start);
    // A span that cannot be read counts as 0 seconds, so that the call is still stored.
    if (!SpanSeconds(duration, &call.duration_seconds)) call.duration_seconds = 0;
    Cp1250ToUtf8& converter = state->log->converter();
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
    // Only this exact text begins a poll. If it no longer matched, the counts would run on from
    // poll to poll and OnStopRequested would pause inside transfers.
    if (text != nullptr && std::strcmp(text, driver_texts::kPollStarts) == 0) BeginPoll(state);
    if (StartsWith(text, driver_texts::kLineReceived)) state->stats.lines_received += 1;
    if (StartsWith(text, driver_texts::kInvalidCall)) state->stats.invalid_lines += 1;
    state->log->DriverMessage(time, text);
  } catch (...) {
  }
  return 0;
}

int32_t KALVENOR_CALLBACK OnPollResult(void* context, int32_t result) {
  try {
    EndPoll(State(context), result);
  } catch (...) {
    // If the flag stayed set, OnStopRequested would go on answering 0 at once, without the limit
    // check or the pause.
    State(context)->poll_running = false;
  }
  return 0;
}

}  // namespace

// capacity includes the closing NUL, the returned length does not: 10 bytes of text with a
// capacity of 8 give 7 bytes and a NUL, and return 7.
int32_t CopyCredential(const std::string& text, char* buffer, int32_t capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  const size_t length = std::min(text.size(), static_cast<size_t>(capacity) - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return static_cast<int32_t>(length);
}

// The record only borrows: state must outlive it, and server and path must not change while it is
// in use, or the c_str pointers may dangle.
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

// Saves what the poll delivered, but does not count it as done or failed and logs no summary.
void FinishOpenPoll(HostState* state) {
  FlushStores(state);
  state->poll_running = false;
}

int ExitStatus(const HostState& state) {
  if (state.polls_failed > 0) return 1;
  // Stopping short of the limit is a failure too: 4 polls done out of 5 give 1.
  if (state.polls_limit > 0 && state.polls_done < state.polls_limit) return 1;
  return 0;
}

}  // namespace kalvenor::host
