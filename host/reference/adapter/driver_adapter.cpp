/*
 * Translates the driver's C callbacks into events on a PollEventTarget. FillHostRecord stores the
 * adapter as the record's context, and each free callback casts it back and forwards to the
 * matching method. Polls have no start callback of their own: Log recognises the start text and
 * opens the poll, while Result closes it through EndPoll. Both share in_poll_ and the http_ reader
 * with the byte-wise Received. RunReturned belongs after the driver's run has returned, to close a
 * poll still open. What the target throws during a callback is caught in the methods, so it does
 * not unwind into the driver.
 */
#include "host/reference/adapter/driver_adapter.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>

#include "host/reference/adapter/driver_texts.h"
#include "host/reference/system/date_stamp.h"

namespace kalvenor::host {
namespace {

DriverAdapter* Adapter(void* context) { return static_cast<DriverAdapter*>(context); }

// The comparison stops at the end of a shorter text, which then simply does not match. A null text
// matches nothing, so Log can pass one in unchecked.
bool StartsWith(const char* text, std::string_view prefix) {
  return text != nullptr && std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

int32_t KALVENOR_CALLBACK OnGetUser(void* context, char* buffer, int32_t capacity) {
  return Adapter(context)->GetUser(buffer, capacity);
}

int32_t KALVENOR_CALLBACK OnGetPassword(void* context, char* buffer, int32_t capacity) {
  return Adapter(context)->GetPassword(buffer, capacity);
}

// Called once for every received byte (some 150 per call line): it returns
// at once when the adapter has read what it needs.
int32_t KALVENOR_CALLBACK OnTraceReceived(void* context, const unsigned char* byte) {
  DriverAdapter* adapter = Adapter(context);
  if (adapter->reading_received()) adapter->Received(byte);
  return 0;
}

int32_t KALVENOR_CALLBACK OnTraceSent(void* context, const unsigned char* block, int32_t length) {
  Adapter(context)->Sent(block, length);
  return 0;
}

int32_t KALVENOR_CALLBACK OnStopRequested(void* context) { return Adapter(context)->StopRequested() ? 1 : 0; }

int32_t KALVENOR_CALLBACK OnCallRecord(void* context, int32_t, const KalvenorDateTime*,
                                       const KalvenorDateTime* start, const KalvenorDateTimeSpan* duration,
                                       const char* number, int32_t, double amount, const char* called) {
  Adapter(context)->Call(start, duration, number, amount, called);
  return 0;
}

int32_t KALVENOR_CALLBACK OnLog(void* context, const KalvenorDateTime* time, const char* text) {
  Adapter(context)->Log(time, text);
  return 0;
}

int32_t KALVENOR_CALLBACK OnPollResult(void* context, int32_t result) {
  Adapter(context)->Result(result);
  return 0;
}

}  // namespace

// Copies at most capacity - 1 bytes and always ends them with a zero byte: a 10-byte text with
// capacity 8 gives 7 bytes and returns 7. A null buffer or a capacity below 1 returns 0 with
// nothing written.
int32_t CopyCredential(const std::string& text, char* buffer, int32_t capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  const size_t length = std::min(text.size(), static_cast<size_t>(capacity) - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return static_cast<int32_t>(length);
}

// The trace wish is asked once, here; a later change in the target's answer has no effect. Both
// pointers are kept, so settings and target must outlive the adapter.
DriverAdapter::DriverAdapter(const DriverSettings* settings, PollEventTarget* target)
    : settings_(settings), target_(target), trace_wanted_((target->TakesFrequent() & PollSink::kTrace) != 0) {}

void DriverAdapter::FillHostRecord(HostRecord* record) {
  std::memset(record, 0, sizeof *record);
  record->pContext = this;
  record->fnGetUser = &OnGetUser;
  record->fnGetPassword = &OnGetPassword;
  record->fnTraceReceived = &OnTraceReceived;
  record->fnTraceSent = &OnTraceSent;
  record->fnStopRequested = &OnStopRequested;
  record->fnCallRecord = &OnCallRecord;
  record->fnLog = &OnLog;
  record->fnPollResult = &OnPollResult;
  record->nInterval = settings_->interval;
  // Points into the settings' own strings, which must stay alive and unchanged while the record is
  // in use.
  record->strServer = settings_->server.c_str();
  record->strPath = settings_->path.c_str();
  record->nPort = settings_->port;
}

int32_t DriverAdapter::GetUser(char* buffer, int32_t capacity) const {
  return CopyCredential(settings_->user, buffer, capacity);
}

int32_t DriverAdapter::GetPassword(char* buffer, int32_t capacity) const {
  return CopyCredential(settings_->password, buffer, capacity);
}

// The received bytes that are read: the status and, for a redirect, the
// header block; with a trace sink all of them.
void DriverAdapter::Received(const unsigned char* byte) {
  try {
    if (byte == nullptr) return;
    const bool was_done = http_.done();
    http_.Feed(*byte);
    // Comparing with the state before Feed reports the status once, on the byte that completes it.
    if (!was_done && http_.done()) target_->HttpStatus(http_.status(), http_.location());
    if (trace_wanted_) target_->TraceReceived(byte, 1);
    reading_received_ = trace_wanted_ || !http_.done();
  } catch (...) {
  }
}

void DriverAdapter::Sent(const unsigned char* block, int32_t length) {
  try {
    if (trace_wanted_ && block != nullptr && length > 0) target_->TraceSent(block, static_cast<size_t>(length));
  } catch (...) {
  }
}

bool DriverAdapter::StopRequested() {
  try {
    return target_->StopRequested(in_poll_);
  } catch (...) {
    // A target that fails here counts as a stop request.
    return true;
  }
}

namespace {

// One call as fnCallRecord passed it, valid during the callback.
struct RawCall {
  const KalvenorDateTime* start;
  const KalvenorDateTimeSpan* duration;
  const char* number;
  double amount;
  const char* called;
  const Cp1250ToUtf8* converter;
};

// The row of a call: texts in UTF-8, the start as text, whole seconds.
void MakeRow(const void* raw, CallRow* call) {
  const RawCall& c = *static_cast<const RawCall*>(raw);
  call->start = FormatDateTimeOrEmpty(c.start);
  // A span that cannot be turned into seconds is stored as 0, and the call is still delivered.
  if (!SpanSeconds(c.duration, &call->duration_seconds)) call->duration_seconds = 0;
  call->number = c.converter->Convert(c.number != nullptr ? c.number : "");
  call->called = c.converter->Convert(c.called != nullptr ? c.called : "");
  call->amount = c.amount;
}

}  // namespace

void DriverAdapter::Call(const KalvenorDateTime* start, const KalvenorDateTimeSpan* duration, const char* number,
                         double amount, const char* called) {
  try {
    // A local of this frame: the target must take what it needs from the call before CallDelivered
    // returns.
    const RawCall raw{start, duration, number, amount, called, &converter_};
    const DeliveredCall call(&MakeRow, &raw);
    target_->CallDelivered(call);
  } catch (const std::exception& e) {
    // A sibling catch does not cover a throw from inside this handler, hence the inner try.
    try {
      target_->CallNotHandled(e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      target_->CallNotHandled("an unexpected failure");
    } catch (...) {
    }
  }
}

void DriverAdapter::Log(const KalvenorDateTime* time, const char* text) {
  try {
    // The start text must match whole; the line texts below are prefixes with details after them.
    if (text != nullptr && std::strcmp(text, driver_texts::kPollStarts) == 0) {
      // A poll the driver left open (no result came) is ended first.
      if (in_poll_) EndPoll(PollEnd{0, false});
      http_.Reset();
      reading_received_ = true;
      in_poll_ = true;
      target_->PollStarted();
    }
    // At most one line event per message: an overlong line raises LineTooLong alone.
    if (StartsWith(text, driver_texts::kLineReceived)) {
      target_->LineReceived();
    } else if (StartsWith(text, driver_texts::kInvalidCall)) {
      target_->LineInvalid();
    } else if (StartsWith(text, driver_texts::kLineTooLong)) {
      target_->LineTooLong();
    }
    // Comes after the events, so the target sees PollStarted before the message that caused it.
    target_->DriverMessage(time, text);
  } catch (...) {
  }
}

void DriverAdapter::Result(int32_t result) {
  try {
    EndPoll(PollEnd{result, true});
  } catch (...) {
    // EndPoll can throw before it clears the flag; left set, the next start text would end this
    // poll again.
    in_poll_ = false;
  }
}

void DriverAdapter::RunReturned() {
  try {
    if (in_poll_) EndPoll(PollEnd{0, false});
  } catch (...) {
    in_poll_ = false;
  }
}

void DriverAdapter::EndPoll(const PollEnd& end) {
  // A status whose header block never ended (a redirect cut short) is
  // still the answer's.
  if (!http_.done() && http_.status() != 0) target_->HttpStatus(http_.status(), http_.location());
  http_.Reset();
  // Cleared before the target is told, so a throw from PollEnded cannot leave the poll open.
  in_poll_ = false;
  target_->PollEnded(end);
}

}  // namespace kalvenor::host
