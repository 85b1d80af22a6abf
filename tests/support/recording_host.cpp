#include "tests/support/recording_host.h"

#include <cstring>

namespace kalvenor::testing {
namespace {

RecordingHost* Self(void* context) { return static_cast<RecordingHost*>(context); }

void CopyText(const std::string& text, char* buffer, int32_t capacity) {
  const size_t room = capacity > 0 ? static_cast<size_t>(capacity) - 1 : 0;
  const size_t length = text.size() < room ? text.size() : room;
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

}  // namespace

RecordingHost::RecordingHost() {
  record_.pContext = this;
  record_.fnGetUser = &GetUser;
  record_.fnGetPassword = &GetPassword;
  record_.fnTraceReceived = &TraceReceived;
  record_.fnTraceSent = &TraceSent;
  record_.fnStopRequested = &StopRequested;
  record_.fnCallRecord = &CallRecord;
  record_.fnLog = &Log;
  record_.fnPollResult = &PollResult;
}

HostRecord* RecordingHost::record() {
  record_.strServer = server.c_str();
  record_.strPath = path.c_str();
  record_.nPort = port;
  record_.nInterval = interval;
  return &record_;
}

int32_t RecordingHost::GetUser(void* context, char* buffer, int32_t capacity) {
  Self(context)->events.push_back({HostEvent::kGetUser, {}, {}, capacity, {}});
  CopyText(Self(context)->user, buffer, capacity);
  return 0;
}

int32_t RecordingHost::GetPassword(void* context, char* buffer, int32_t capacity) {
  Self(context)->events.push_back({HostEvent::kGetPassword, {}, {}, capacity, {}});
  CopyText(Self(context)->password, buffer, capacity);
  return 0;
}

int32_t RecordingHost::TraceReceived(void* context, const unsigned char* byte) {
  Self(context)->events.push_back(
      {HostEvent::kTraceReceived, {}, std::string(1, static_cast<char>(*byte)), 1, {}});
  return 0;
}

int32_t RecordingHost::TraceSent(void* context, const unsigned char* block, int32_t length) {
  Self(context)->events.push_back(
      {HostEvent::kTraceSent, {}, std::string(reinterpret_cast<const char*>(block),
                                              static_cast<size_t>(length)),
       length, {}});
  return 0;
}

int32_t RecordingHost::StopRequested(void* context) {
  RecordingHost* self = Self(context);
  const int call = self->stop_calls++;
  const bool answer = self->stop(call);
  self->events.push_back({HostEvent::kStop, {}, {}, answer ? 1 : 0, {}});
  if (self->on_stop) self->on_stop(call);
  return answer ? 1 : 0;
}

int32_t RecordingHost::CallRecord(void* context, int32_t kind, const KalvenorDateTime* start_date,
                                  const KalvenorDateTime* start,
                                  const KalvenorDateTimeSpan* duration, const char* number,
                                  int32_t reserved, double amount, const char* called) {
  HostEvent event{HostEvent::kCall, {}, {}, 0, {}};
  event.call = RecordedCall{kind, *start_date, *start, *duration, number, reserved, amount, called};
  Self(context)->events.push_back(std::move(event));
  return 0;
}

int32_t RecordingHost::Log(void* context, const KalvenorDateTime* time, const char* text) {
  RecordingHost* self = Self(context);
  self->events.push_back({HostEvent::kLog, *time, text, 0, {}});
  if (self->on_log) self->on_log(text);
  return 0;
}

int32_t RecordingHost::PollResult(void* context, int32_t result) {
  Self(context)->events.push_back({HostEvent::kPollResult, {}, {}, result, {}});
  return 0;
}

std::vector<std::string> RecordingHost::Logs() const {
  std::vector<std::string> out;
  for (const HostEvent& e : events) {
    if (e.kind == HostEvent::kLog) out.push_back(e.text);
  }
  return out;
}

std::vector<HostEvent> RecordingHost::LogEvents() const {
  std::vector<HostEvent> out;
  for (const HostEvent& e : events) {
    if (e.kind == HostEvent::kLog) out.push_back(e);
  }
  return out;
}

std::vector<RecordedCall> RecordingHost::Calls() const {
  std::vector<RecordedCall> out;
  for (const HostEvent& e : events) {
    if (e.kind == HostEvent::kCall) out.push_back(e.call);
  }
  return out;
}

std::vector<int32_t> RecordingHost::PollResults() const {
  std::vector<int32_t> out;
  for (const HostEvent& e : events) {
    if (e.kind == HostEvent::kPollResult) out.push_back(e.number);
  }
  return out;
}

std::string RecordingHost::Received() const {
  std::string out;
  for (const HostEvent& e : events) {
    if (e.kind == HostEvent::kTraceReceived) out += e.text;
  }
  return out;
}

std::vector<std::string> RecordingHost::SentBlocks() const {
  std::vector<std::string> out;
  for (const HostEvent& e : events) {
    if (e.kind == HostEvent::kTraceSent) out.push_back(e.text);
  }
  return out;
}

std::string RecordingHost::Sequence() const {
  static constexpr char kLetters[] = "UPLSRCIO";
  std::string out;
  for (const HostEvent& e : events) out.push_back(kLetters[e.kind]);
  return out;
}

}  // namespace kalvenor::testing
