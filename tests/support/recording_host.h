// A host that records every callback the driver makes, in order.
#ifndef KALVENOR_TESTS_SUPPORT_RECORDING_HOST_H_
#define KALVENOR_TESTS_SUPPORT_RECORDING_HOST_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kalvenor.h"
#include "tests/support/host_binding.h"

namespace kalvenor::testing {

struct RecordedCall {
  int32_t kind = -1;
  KalvenorDateTime start_date{};
  KalvenorDateTime start{};
  KalvenorDateTimeSpan duration{};
  std::string number;
  int32_t reserved = -1;
  double amount = 0.0;
  std::string called;
};

struct HostEvent {
  enum Kind { kGetUser, kGetPassword, kLog, kStop, kPollResult, kCall, kTraceReceived, kTraceSent };
  Kind kind;
  KalvenorDateTime time{};  // kLog
  std::string text;         // kLog: the message; kTrace*: the bytes
  int32_t number = 0;       // kPollResult: the result; kStop: the answer
  RecordedCall call;        // kCall
};

class RecordingHost : public HostHandler, public HostSettings {
 public:
  RecordingHost();
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  // The record to hand to the driver; its texts point at the settings below.
  HostRecord* record();

  // Settings beside server, path, port and interval.
  std::string user;
  std::string password;

  // Answer of the n-th call (from 0) of fnStopRequested; default: never stop.
  std::function<bool(int call)> stop = [](int) { return false; };
  // Called after each log message is recorded.
  std::function<void(const std::string& text)> on_log;
  // Called after each stop question is recorded.
  std::function<void(int call)> on_stop;

  std::vector<HostEvent> events;
  int stop_calls = 0;

  // Views of the events.
  std::vector<std::string> Logs() const;
  std::vector<HostEvent> LogEvents() const;
  std::vector<RecordedCall> Calls() const;
  std::vector<int32_t> PollResults() const;
  std::string Received() const;                 // all traced incoming bytes
  std::vector<std::string> SentBlocks() const;  // all traced outgoing blocks
  // The event kinds in order, as a compact text for sequence checks:
  // U user, P password, L log, S stop, R poll result, C call, I in, O out.
  std::string Sequence() const;

  // The callbacks, called through the record.
  void OnGetUser(char* buffer, int32_t capacity);
  void OnGetPassword(char* buffer, int32_t capacity);
  void OnTraceReceived(const unsigned char* byte);
  void OnTraceSent(const unsigned char* block, int32_t length);
  bool OnStopRequested();
  void OnCallRecord(int32_t kind, const KalvenorDateTime& start_date, const KalvenorDateTime& start,
                    const KalvenorDateTimeSpan& duration, const char* number, int32_t reserved,
                    double amount, const char* called);
  void OnLog(const KalvenorDateTime& time, const char* text);
  void OnPollResult(int32_t result);

 private:
  HostRecord record_{};
};

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_SUPPORT_RECORDING_HOST_H_
