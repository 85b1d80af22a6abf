// Recorders for testing a part of the pipeline alone: the host lines it
// says, and the events the driver adapter makes, each as one text.
#ifndef KALVENOR_TESTS_HOST_SUPPORT_RECORDING_SINK_H_
#define KALVENOR_TESTS_HOST_SUPPORT_RECORDING_SINK_H_

#include <string>
#include <string_view>
#include <new>
#include <vector>

#include "host/reference/events/host_lines.h"
#include "host/reference/events/poll_sink.h"

namespace kalvenor::host::testing {

class RecordingLines final : public HostLines {
 public:
  void HostMessage(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// Every event as a short text: "started", "message TEXT", "line", "invalid",
// "too long", "call NUMBER CALLED START DURATION AMOUNT", "not handled
// CAUSE", "status N LOCATION", "sent N", "received N", "ended R" or "ended
// without a result", "stop?" (between polls) and "stop? in poll".
class RecordingTarget final : public PollEventTarget {
 public:
  explicit RecordingTarget(bool trace = false) : trace_(trace) {}

  void PollStarted() override { events.push_back("started"); }
  void DriverMessage(const KalvenorDateTime*, const char* text) override {
    events.push_back(std::string("message ") + (text != nullptr ? text : "(null)"));
  }
  void LineReceived() override { events.push_back("line"); }
  void LineInvalid() override { events.push_back("invalid"); }
  void LineTooLong() override { events.push_back("too long"); }
  void CallDelivered(const DeliveredCall& delivered) override {
    if (throw_on_call) throw std::bad_alloc();
    const CallRow& c = delivered.row();
    events.push_back("call " + c.number + " " + c.called + " " + c.start + " " + std::to_string(c.duration_seconds) +
                     " " + FormatAmount(c.amount));
  }
  void CallNotHandled(const std::string& cause) override { events.push_back("not handled " + cause); }
  void HttpStatus(int status, const std::string& location) override {
    events.push_back("status " + std::to_string(status) + " " + location);
  }
  unsigned TakesFrequent() const override { return kMessages | kLines | kCalls | (trace_ ? kTrace : 0u); }
  void TraceSent(const unsigned char*, size_t length) override { events.push_back("sent " + std::to_string(length)); }
  void TraceReceived(const unsigned char*, size_t length) override {
    events.push_back("received " + std::to_string(length));
  }
  void PollEnded(const PollEnd& end) override {
    events.push_back(end.reported ? "ended " + std::to_string(end.result) : "ended without a result");
  }
  bool StopRequested(bool in_poll) override {
    events.push_back(in_poll ? "stop? in poll" : "stop?");
    return stop_answer;
  }

  std::vector<std::string> events;
  bool stop_answer = false;
  bool throw_on_call = false;

 private:
  bool trace_;
};

}  // namespace kalvenor::host::testing

#endif  // KALVENOR_TESTS_HOST_SUPPORT_RECORDING_SINK_H_
