/*
 * Turns the driver's callbacks into entries of one event list, in the order they arrive. The
 * constructor binds the record, and record() puts the current settings into it before handing it
 * out. User and password are answered from strings the test sets, the stop question from a
 * function the test may replace, and the const views then filter the same list by kind. Nothing
 * here takes a lock, so callbacks and views must not run at the same time on different threads.
 */
#include "tests/support/recording_host.h"

#include <cstring>

namespace kalvenor::testing {
namespace {

void CopyText(const std::string& text, char* buffer, int32_t capacity) {
  // One byte is kept back for the terminator, and longer text is cut: "abcdef" with capacity 4
  // gives "abc" and the final zero.
  const size_t room = capacity > 0 ? static_cast<size_t>(capacity) - 1 : 0;
  const size_t length = text.size() < room ? text.size() : room;
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

}  // namespace

RecordingHost::RecordingHost() { BindHost(&record_, this); }

HostRecord* RecordingHost::record() {
  // Settings are applied anew on each call, so change server, path, port or interval first and
  // then fetch the record.
  ApplyTo(&record_);
  return &record_;
}

void RecordingHost::OnGetUser(char* buffer, int32_t capacity) {
  // The number field holds the capacity the driver offered, so a test can check that too.
  events.push_back({HostEvent::kGetUser, {}, {}, capacity, {}});
  CopyText(user, buffer, capacity);
}

void RecordingHost::OnGetPassword(char* buffer, int32_t capacity) {
  events.push_back({HostEvent::kGetPassword, {}, {}, capacity, {}});
  CopyText(password, buffer, capacity);
}

void RecordingHost::OnTraceReceived(const unsigned char* byte) {
  events.push_back({HostEvent::kTraceReceived, {}, std::string(1, static_cast<char>(*byte)), 1, {}});
}

void RecordingHost::OnTraceSent(const unsigned char* block, int32_t length) {
  // Built from pointer and length, so zero bytes inside a block are kept.
  events.push_back({HostEvent::kTraceSent, {},
                    std::string(reinterpret_cast<const char*>(block), static_cast<size_t>(length)),
                    length, {}});
}

bool RecordingHost::OnStopRequested() {
  // The counter has already moved on when stop runs: the first question passes 0 while stop_calls
  // reads 1.
  const int call = stop_calls++;
  const bool answer = stop(call);
  events.push_back({HostEvent::kStop, {}, {}, answer ? 1 : 0, {}});
  // The answer is fixed before this hook runs, so a hook that replaces stop affects only the next
  // question.
  if (on_stop) on_stop(call);
  return answer;
}

void RecordingHost::OnCallRecord(int32_t kind, const KalvenorDateTime& start_date,
                                 const KalvenorDateTime& start, const KalvenorDateTimeSpan& duration,
                                 const char* number, int32_t reserved, double amount,
                                 const char* called) {
  HostEvent event{HostEvent::kCall, {}, {}, 0, {}};
  // The texts become std::string copies, so the event stays valid after the driver's pointers are
  // gone.
  event.call = RecordedCall{kind, start_date, start, duration, number, reserved, amount, called};
  events.push_back(std::move(event));
}

void RecordingHost::OnLog(const KalvenorDateTime& time, const char* text) {
  events.push_back({HostEvent::kLog, time, text, 0, {}});
  if (on_log) on_log(text);
}

void RecordingHost::OnPollResult(int32_t result) {
  events.push_back({HostEvent::kPollResult, {}, {}, result, {}});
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
  // Indexed by HostEvent::Kind, so the letters must stay in the order of that enum: user, password
  // and log events give "UPL".
  static constexpr char kLetters[] = "UPLSRCIO";
  std::string out;
  for (const HostEvent& e : events) out.push_back(kLetters[e.kind]);
  return out;
}

}  // namespace kalvenor::testing
