// The pipeline between the driver adapter and the sinks: it hands every
// event to every sink in order (but no call of an answer that was not 2xx
// to any), answers the driver's stop question, ends
// each poll in its two steps, reopens the sinks' files when asked to or when
// one moved, and keeps the run's own figures: polls done and failed, why it
// ended, its exit status and closing line. It holds no sink's state.
#ifndef KALVENOR_HOST_PIPELINE_PIPELINE_H_
#define KALVENOR_HOST_PIPELINE_PIPELINE_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/reference/events/host_lines.h"
#include "host/reference/events/poll_failures.h"
#include "host/reference/events/poll_sink.h"
#include "host/reference/system/stop_signal.h"

namespace kalvenor::host {

// When the run stops, and its seams (replaced in tests).
struct RunRules {
  int polls = 0;      // stop after this many polls; 0: until a stop is asked for
  int tick_ms = 200;  // the pause of a stop check between polls
  bool with_store = false;  // the summary names what the store made of the calls
  bool (*stop_signalled)() = &StopSignalled;
  bool (*reopen_requested)() = &TakeReopenRequest;
  void (*pause)(int milliseconds) = &PauseUnlessStopped;
};

class Pipeline final : public PollEventTarget {
 public:
  // sinks in the order of the poll's end: the store before the calls file
  // that follows it, the log after the others. log is the host's own voice;
  // failures is the poll's book of failed writes that sinks record into.
  Pipeline(const RunRules& rules, HostLines* log, PollFailures* failures, std::vector<PollSink*> sinks);

  void PollStarted() override;
  void DriverMessage(const KalvenorDateTime* time, const char* text) override;
  void LineReceived() override;
  void LineInvalid() override;
  void LineTooLong() override;
  void CallDelivered(const DeliveredCall& delivered) override;
  void CallNotHandled(const std::string& cause) override;
  void HttpStatus(int status, const std::string& location) override;
  unsigned TakesFrequent() const override { return trace_.empty() ? kMessages | kLines | kCalls : ~0u; }
  void TraceSent(const unsigned char* block, size_t length) override;
  void TraceReceived(const unsigned char* bytes, size_t length) override;
  void PollEnded(const PollEnd& end) override;
  bool StopRequested(bool in_poll) override;
  void RunStarting() override;
  void RunEnding() override;

  // Opens every sink's files anew (with moved_only, only those that no
  // longer stand under their names) and says so in one line, with why.
  void Reopen(const std::string& why, bool moved_only = false);

  int polls_done() const { return polls_done_; }
  int polls_failed() const { return polls_failed_; }
  // Why a sink asked the run to end (empty when none did).
  const std::string& ended_because() const { return ends_run_; }

  // 1 when a sink ended the run (its database was replaced). With a poll
  // limit: 1 when a poll failed, or when fewer polls ran than asked for
  // without a stop being requested; 0 otherwise. Without a limit the host
  // runs until it is asked to stop, and that is a success: every poll has
  // reported its own result in the log.
  int ExitStatus() const;

  // The host's own last line, once Run has returned: what ended it, after
  // how many polls, and the exit status, e.g. "kalvenor-host: stopped by
  // SIGTERM after 12 polls; exit status 0". stop_cause is StopCause().
  std::string ClosingLine(const std::string& stop_cause, int exit_status) const;

 private:
  // Every sink's work of the poll, then the poll's figures.
  PollStats FinishWork();
  bool Stop();

  RunRules rules_;
  HostLines* log_;
  PollFailures* failures_;
  std::vector<PollSink*> sinks_;
  // The sinks of each frequent event, in the same order.
  std::vector<PollSink*> messages_;
  std::vector<PollSink*> lines_;
  std::vector<PollSink*> calls_;
  std::vector<PollSink*> trace_;
  bool in_poll_ = false;
  int answer_status_ = 0;  // the poll's answer's, 0 until it is seen
  int64_t held_back_ = 0;  // calls of an answer that was not 2xx, given to no sink
  std::chrono::steady_clock::time_point poll_started_;
  int polls_done_ = 0;
  int polls_failed_ = 0;
  std::string ends_run_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_PIPELINE_PIPELINE_H_
