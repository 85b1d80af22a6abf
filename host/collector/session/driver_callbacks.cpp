#include "host/collector/session/driver_callbacks.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "host/reference/system/date_stamp.h"
#include "host/collector/service/service_notify.h"
#include "host/collector/session/driver_texts.h"
#include "host/collector/session/file_reopen.h"
#include "host/collector/session/poll_lifecycle.h"
#include "host/collector/session/store_delivery.h"

namespace kalvenor::host {
namespace {

HostState* State(void* context) { return static_cast<HostState*>(context); }

bool StartsWith(const char* text, std::string_view prefix) {
  return text != nullptr && std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

int32_t KALVENOR_CALLBACK OnGetUser(void* context, char* buffer, int32_t capacity) {
  try {
    return CopyCredential(State(context)->options.user, buffer, capacity);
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
    if (state->options.polls > 0 && state->polls_done >= state->options.polls) return stop();
    if (state->db_file_gone) return stop();
    // Between polls the driver asks without pause; the tick keeps that loop
    // from spinning.
    state->pause(state->options.tick_ms);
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
  record->nInterval = state->options.interval;
  record->strServer = state->options.server.c_str();
  record->strPath = state->options.path.c_str();
  record->nPort = state->options.port;
}

}  // namespace kalvenor::host
