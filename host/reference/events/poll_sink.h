// The events of a poll as the host sees them, and the sinks that take them.
// The driver adapter (host/reference/adapter) is the only code that knows
// the driver's callbacks, its log texts and the trace bytes; it turns them
// into these calls. Each sink owns its own state (a file, a batch, counts)
// and overrides only what it needs. A sink may throw: the pipeline that
// hands the events on catches it, so that the other sinks still get them.
#ifndef KALVENOR_HOST_EVENTS_POLL_SINK_H_
#define KALVENOR_HOST_EVENTS_POLL_SINK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/reference/events/call_row.h"
#include "host/reference/events/poll_failures.h"
#include "host/reference/events/poll_stats.h"
#include "kalvenor.h"

namespace kalvenor::host {

// How a poll ended.
struct PollEnd {
  int32_t result = 0;    // the driver's: 0 succeeded, 1 failed
  bool reported = true;  // false: Run returned without the poll's result
};

// What a reopen did: the files opened anew, for the one line that says so,
// and the lines that come before it (a file that could not be reopened).
struct Reopened {
  std::string names;               // "the log file L, the calls file C"
  std::vector<std::string> notes;  // whole log lines, in order
  // Set when the reopen is for files that no longer stand under their
  // names (not asked for by SIGHUP): only those are opened anew, and the
  // line names only them.
  bool moved_only = false;
  // The outcome of one file's reopening, with why it was asked for.
  void Add(bool ok, const std::string& what, const std::string& path, const std::string& why,
           const std::string& error) {
    if (ok) {
      names += (names.empty() ? "" : ", ") + what + " " + path;
    } else {
      notes.push_back("kalvenor-host: " + why + ": " + error + "; the old file is kept");
    }
  }
};

class PollSink {
 public:
  virtual ~PollSink() = default;

  // The events that come with every line or byte go only to the sinks that
  // name them here, so that a long poll does not call every sink for each
  // (the figure: bench/README.md, "The host as a pipeline").
  enum Frequent : unsigned {
    kMessages = 1u,  // DriverMessage
    kLines = 2u,     // LineReceived, LineInvalid, LineTooLong
    kCalls = 4u,     // CallDelivered
    kTrace = 8u,     // TraceSent, TraceReceived
  };
  virtual unsigned TakesFrequent() const { return 0; }

  // --- The events of a poll, in the order they come.
  virtual void PollStarted() {}
  // Every message of the driver, as it logged it (code page 1250).
  virtual void DriverMessage(const KalvenorDateTime* /*time*/, const char* /*text*/) {}
  virtual void LineReceived() {}
  // A received line that held an invalid call.
  virtual void LineInvalid() {}
  // A received line too long to be parsed (it was received, and is invalid).
  virtual void LineTooLong() {}
  virtual void CallDelivered(const DeliveredCall& /*call*/) {}
  // A delivered call that the host could not take (out of memory, say): it
  // counts as not stored, and the poll fails with cause.
  virtual void CallNotHandled(const std::string& /*cause*/) {}
  // The answer's final status, with the Location of a redirect (3xx).
  virtual void HttpStatus(int /*status*/, const std::string& /*location*/) {}
  // The raw conversation.
  virtual void TraceSent(const unsigned char* /*block*/, size_t /*length*/) {}
  virtual void TraceReceived(const unsigned char* /*bytes*/, size_t /*length*/) {}
  // The driver asked whether to stop during the poll: the time to write out
  // what was gathered, at most once a second.
  virtual void Tick() {}

  // --- The poll's end. The result has come: what was gathered is written
  // out before the poll's work, which may wait on a slow database. Then, in
  // two steps over every sink in order, each finishes its work and adds its
  // counts and failures; the summary is made and every sink is told.
  virtual void PollEnding() {}
  virtual void FinishPoll(PollStats* /*stats*/, PollFailures* /*failures*/) {}
  virtual void PollSummed(const PollSummary& /*summary*/) {}

  // --- The run around the polls.
  // Every stop check (between polls and during them).
  virtual void StopCheck() {}
  // Before Run, and once the run is ending (a stop or the module's return).
  virtual void RunStarting() {}
  virtual void RunEnding() {}
  // The sink's files opened anew (log rotation, or a file that moved):
  // adds what it reopened, logs what it could not.
  virtual void Reopen(const std::string& /*why*/, Reopened* /*reopened*/) {}
  // Appends to moved the sink's file that no longer stands under its name.
  virtual void FindMoved(std::string* /*moved*/) const {}
};

// What the driver adapter feeds: the sinks' events, the poll's end and the
// driver's question whether to stop.
class PollEventTarget : public PollSink {
 public:
  // The driver's result of the poll, or Run's return without one.
  virtual void PollEnded(const PollEnd& end) = 0;
  // The driver's fnStopRequested; in_poll while a poll runs (the driver
  // asks from its transfer then, and must be answered at once).
  virtual bool StopRequested(bool in_poll) = 0;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_EVENTS_POLL_SINK_H_
