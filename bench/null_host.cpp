#include "bench/null_host.h"

namespace kalvenor::bench {
namespace {

NullHost* Self(void* context) { return static_cast<NullHost*>(context); }

}  // namespace

NullHost::NullHost() {
  record_.pContext = this;
  record_.fnGetUser = &GetText;
  record_.fnGetPassword = &GetText;
  record_.fnTraceReceived = &TraceReceived;
  record_.fnTraceSent = &TraceSent;
  record_.fnStopRequested = &StopRequested;
  record_.fnCallRecord = &CallRecord;
  record_.fnLog = &Log;
  record_.fnPollResult = &PollResult;
}

HostRecord* NullHost::record() {
  record_.strServer = server.c_str();
  record_.strPath = path.c_str();
  record_.nPort = port;
  record_.nInterval = interval;
  return &record_;
}

int32_t NullHost::GetText(void*, char* buffer, int32_t capacity) {
  if (capacity > 0) buffer[0] = '\0';  // no user, no password
  return 0;
}

int32_t NullHost::TraceReceived(void* context, const unsigned char*) {
  ++Self(context)->counts.bytes_received;
  return 0;
}

int32_t NullHost::TraceSent(void* context, const unsigned char*, int32_t) {
  ++Self(context)->counts.blocks_sent;
  return 0;
}

int32_t NullHost::StopRequested(void* context) {
  NullHost* self = Self(context);
  const int64_t question = ++self->counts.stop_questions;
  return question >= self->stop_at_question || self->counts.poll_results >= self->stop_after_polls
             ? 1
             : 0;
}

int32_t NullHost::CallRecord(void* context, int32_t, const KalvenorDateTime*,
                             const KalvenorDateTime*, const KalvenorDateTimeSpan*, const char*,
                             int32_t, double, const char*) {
  ++Self(context)->counts.calls;
  return 0;
}

int32_t NullHost::Log(void* context, const KalvenorDateTime*, const char*) {
  ++Self(context)->counts.logs;
  return 0;
}

int32_t NullHost::PollResult(void* context, int32_t result) {
  NullHost* self = Self(context);
  ++self->counts.poll_results;
  self->counts.last_poll_result = result;
  return 0;
}

}  // namespace kalvenor::bench
