// Wires every callback slot of a HostRecord to a handler object, so that a
// test host writes only what it does with each callback. A handler derives
// from HostHandler, hides the On... functions it cares about (they must be
// public), and calls BindHost(&record, this). The trampolines call the
// handler's own functions directly: no virtual call sits on the driver's hot
// paths, which matters to the benchmarks.
#ifndef KALVENOR_TESTS_SUPPORT_HOST_BINDING_H_
#define KALVENOR_TESTS_SUPPORT_HOST_BINDING_H_

#include <cstdint>
#include <string>

#include "kalvenor.h"

namespace kalvenor::testing {

// What a host does when it does nothing: no user, no password, never stop.
struct HostHandler {
  static void ClearText(char* buffer, int32_t capacity) {
    if (capacity > 0) buffer[0] = '\0';
  }
  void OnGetUser(char* buffer, int32_t capacity) { ClearText(buffer, capacity); }
  void OnGetPassword(char* buffer, int32_t capacity) { ClearText(buffer, capacity); }
  void OnTraceReceived(const unsigned char*) {}
  void OnTraceSent(const unsigned char*, int32_t) {}
  bool OnStopRequested() { return false; }
  void OnCallRecord(int32_t, const KalvenorDateTime&, const KalvenorDateTime&,
                    const KalvenorDateTimeSpan&, const char*, int32_t, double, const char*) {}
  void OnLog(const KalvenorDateTime&, const char*) {}
  void OnPollResult(int32_t) {}
};

// The settings a test host hands the driver.
struct HostSettings {
  std::string server = "127.0.0.1";
  std::string path = "/";
  int32_t port = 80;
  int32_t interval = 60;

  // Points the record's settings at these values (the texts stay owned here).
  void ApplyTo(HostRecord* record) const {
    record->strServer = server.c_str();
    record->strPath = path.c_str();
    record->nPort = port;
    record->nInterval = interval;
  }
};

template <class Handler>
struct HostTrampolines {
  static Handler* Self(void* context) { return static_cast<Handler*>(context); }

  static int32_t KALVENOR_CALLBACK GetUser(void* context, char* buffer, int32_t capacity) {
    Self(context)->OnGetUser(buffer, capacity);
    return 0;
  }
  static int32_t KALVENOR_CALLBACK GetPassword(void* context, char* buffer, int32_t capacity) {
    Self(context)->OnGetPassword(buffer, capacity);
    return 0;
  }
  static int32_t KALVENOR_CALLBACK TraceReceived(void* context, const unsigned char* byte) {
    Self(context)->OnTraceReceived(byte);
    return 0;
  }
  static int32_t KALVENOR_CALLBACK TraceSent(void* context, const unsigned char* block,
                                             int32_t length) {
    Self(context)->OnTraceSent(block, length);
    return 0;
  }
  static int32_t KALVENOR_CALLBACK StopRequested(void* context) {
    return Self(context)->OnStopRequested() ? 1 : 0;
  }
  static int32_t KALVENOR_CALLBACK CallRecord(void* context, int32_t kind,
                                              const KalvenorDateTime* start_date,
                                              const KalvenorDateTime* start,
                                              const KalvenorDateTimeSpan* duration,
                                              const char* number, int32_t reserved, double amount,
                                              const char* called) {
    Self(context)->OnCallRecord(kind, *start_date, *start, *duration, number, reserved, amount,
                                called);
    return 0;
  }
  static int32_t KALVENOR_CALLBACK Log(void* context, const KalvenorDateTime* time,
                                       const char* text) {
    Self(context)->OnLog(*time, text);
    return 0;
  }
  static int32_t KALVENOR_CALLBACK PollResult(void* context, int32_t result) {
    Self(context)->OnPollResult(result);
    return 0;
  }
};

// Sets pContext to the handler and every callback slot to its trampoline.
template <class Handler>
void BindHost(HostRecord* record, Handler* handler) {
  using T = HostTrampolines<Handler>;
  record->pContext = handler;
  record->fnGetUser = &T::GetUser;
  record->fnGetPassword = &T::GetPassword;
  record->fnTraceReceived = &T::TraceReceived;
  record->fnTraceSent = &T::TraceSent;
  record->fnStopRequested = &T::StopRequested;
  record->fnCallRecord = &T::CallRecord;
  record->fnLog = &T::Log;
  record->fnPollResult = &T::PollResult;
}

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_SUPPORT_HOST_BINDING_H_
