// The driver's side of the host: the only code that knows the callbacks of
// the record, the driver's log texts (include/kalvenor_texts.h) and the
// trace bytes. It fills the HostRecord, serves every callback and turns
// what the driver reports into the events of host/reference/events: a poll
// started, a line received, invalid or too long, a call delivered (as a
// CallRow in UTF-8), the answer's HTTP status with its Location, the poll
// ended. Every callback catches all exceptions, since it is called from C
// through the module.
#ifndef KALVENOR_HOST_ADAPTER_DRIVER_ADAPTER_H_
#define KALVENOR_HOST_ADAPTER_DRIVER_ADAPTER_H_

#include <cstdint>
#include <string>

#include "host/reference/adapter/http_status.h"
#include "host/reference/events/poll_sink.h"
#include "host/reference/system/cp1250.h"
#include "kalvenor.h"

namespace kalvenor::host {

// What the record carries: the settings the driver reads on every poll and
// the credentials it asks for.
struct DriverSettings {
  std::string server;
  std::string path;
  int port = 0;
  int interval = 0;
  std::string user;
  std::string password;
};

class DriverAdapter {
 public:
  // The record points at settings' texts: settings must outlive the record
  // and stay unchanged while Run runs. Events go to target.
  DriverAdapter(const DriverSettings* settings, PollEventTarget* target);
  DriverAdapter(const DriverAdapter&) = delete;
  DriverAdapter& operator=(const DriverAdapter&) = delete;

  // Zeroes the record, then fills the settings and every callback slot,
  // with pContext pointing at this adapter.
  void FillHostRecord(HostRecord* record);

  // After Run has returned: a poll that the driver left open is ended
  // without a result.
  void RunReturned();

  // The callbacks' work, public for the record's C functions.
  int32_t GetUser(char* buffer, int32_t capacity) const;
  int32_t GetPassword(char* buffer, int32_t capacity) const;
  void Received(const unsigned char* byte);
  void Sent(const unsigned char* block, int32_t length);
  bool StopRequested();
  void Call(const KalvenorDateTime* start, const KalvenorDateTimeSpan* duration, const char* number, double amount,
            const char* called);
  void Log(const KalvenorDateTime* time, const char* text);
  void Result(int32_t result);

  // Whether the received bytes are still read (the status line, a
  // redirect's headers, or a trace sink that wants them all).
  bool reading_received() const { return reading_received_; }

 private:
  void EndPoll(const PollEnd& end);

  const DriverSettings* settings_;
  PollEventTarget* target_;
  Cp1250ToUtf8 converter_;
  const bool trace_wanted_;
  bool in_poll_ = false;
  bool reading_received_ = true;
  HttpStatusReader http_;
};

// Copies text into the driver's buffer within capacity, NUL included,
// truncating if needed; writes nothing when there is no room at all.
int32_t CopyCredential(const std::string& text, char* buffer, int32_t capacity);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_ADAPTER_DRIVER_ADAPTER_H_
