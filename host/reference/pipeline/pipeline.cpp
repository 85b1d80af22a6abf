#include "host/reference/pipeline/pipeline.h"

#include <exception>
#include <utility>

#include "host/reference/pipeline/poll_summary.h"

namespace kalvenor::host {

Pipeline::Pipeline(const RunRules& rules, HostLines* log, PollFailures* failures, std::vector<PollSink*> sinks)
    : rules_(rules), log_(log), failures_(failures), sinks_(std::move(sinks)) {
  for (PollSink* sink : sinks_) {
    const unsigned takes = sink->TakesFrequent();
    if ((takes & kMessages) != 0) messages_.push_back(sink);
    if ((takes & kLines) != 0) lines_.push_back(sink);
    if ((takes & kCalls) != 0) calls_.push_back(sink);
    if ((takes & kTrace) != 0) trace_.push_back(sink);
  }
}

void Pipeline::PollStarted() {
  if (rules_.reopen_requested()) {
    Reopen("SIGHUP");
  } else {
    // Rows written to a deleted file would be lost with it.
    std::string moved;
    for (auto sink = sinks_.rbegin(); sink != sinks_.rend(); ++sink) (*sink)->FindMoved(&moved);
    if (!moved.empty()) Reopen(moved + " no longer stands under its name (deleted, moved or replaced)", true);
  }
  in_poll_ = true;
  answer_status_ = 0;
  held_back_ = 0;
  failures_->Clear();
  poll_started_ = std::chrono::steady_clock::now();
  for (PollSink* sink : sinks_) sink->PollStarted();
}

void Pipeline::DriverMessage(const KalvenorDateTime* time, const char* text) {
  for (PollSink* sink : messages_) sink->DriverMessage(time, text);
}

void Pipeline::LineReceived() {
  for (PollSink* sink : lines_) sink->LineReceived();
}

void Pipeline::LineInvalid() {
  for (PollSink* sink : lines_) sink->LineInvalid();
}

void Pipeline::LineTooLong() {
  for (PollSink* sink : lines_) sink->LineTooLong();
}

// A sink that cannot take the call does not keep it from the others; the
// call then counts as not stored, once, and the poll fails. A call of an
// answer that was not 2xx goes to no sink: its status line came before the
// body, so nothing of it reaches a store (which may commit during the poll)
// or a file.
void Pipeline::CallDelivered(const DeliveredCall& delivered) {
  if (RefusedAnswer(answer_status_)) {
    held_back_ += 1;
    return;
  }
  std::string cause;
  for (PollSink* sink : calls_) {
    try {
      sink->CallDelivered(delivered);
    } catch (const std::exception& e) {
      if (cause.empty()) cause = e.what();
    } catch (...) {
      if (cause.empty()) cause = "an unexpected failure";
    }
  }
  if (!cause.empty()) CallNotHandled(cause);
}

void Pipeline::CallNotHandled(const std::string& cause) {
  failures_->Record("cannot handle a delivered call: " + cause + "; it is not stored");
  for (PollSink* sink : sinks_) sink->CallNotHandled(cause);
}

void Pipeline::HttpStatus(int status, const std::string& location) {
  answer_status_ = status;
  for (PollSink* sink : sinks_) sink->HttpStatus(status, location);
}

void Pipeline::TraceSent(const unsigned char* block, size_t length) {
  for (PollSink* sink : trace_) sink->TraceSent(block, length);
}

void Pipeline::TraceReceived(const unsigned char* bytes, size_t length) {
  for (PollSink* sink : trace_) sink->TraceReceived(bytes, length);
}

PollStats Pipeline::FinishWork() {
  PollStats stats;
  for (PollSink* sink : sinks_) sink->FinishPoll(&stats, failures_);
  stats.http_status = answer_status_;
  stats.calls_delivered += held_back_;
  stats.held_back = held_back_;
  stats.failures = failures_->texts();
  if (!stats.ends_run.empty()) ends_run_ = stats.ends_run;
  in_poll_ = false;
  return stats;
}

void Pipeline::PollEnded(const PollEnd& end) {
  const bool started = in_poll_;
  for (PollSink* sink : sinks_) sink->PollEnding();
  PollSummary summary;
  summary.stats = FinishWork();
  // Run returned without the poll's result: its work is done, and it is no
  // poll of the count.
  if (!end.reported) return;
  summary.seconds =
      started ? std::chrono::duration<double>(std::chrono::steady_clock::now() - poll_started_).count() : 0.0;
  summary.outcome = JudgePoll(end.result, summary.stats, rules_.stop_signalled());
  summary.number = ++polls_done_;
  if (summary.outcome == PollOutcome::kFailed) polls_failed_ += 1;
  summary.line = FormatPollSummary(summary.number, summary.outcome, summary.stats, rules_.with_store,
                                   summary.seconds);
  log_->HostMessage(summary.line);
  for (PollSink* sink : sinks_) sink->PollSummed(summary);
}

bool Pipeline::Stop() {
  RunEnding();
  return true;
}

bool Pipeline::StopRequested(bool in_poll) {
  // The driver asks between polls and from its transfer's progress: a host
  // that stops asking (stuck in a write, a lock) misses its watchdog.
  for (PollSink* sink : sinks_) sink->StopCheck();
  if (rules_.stop_signalled()) return Stop();
  if (rules_.reopen_requested()) Reopen("SIGHUP");
  // Inside a poll the driver asks from its transfer callbacks: answer at
  // once, so that the transfer runs at full speed.
  if (in_poll) {
    for (PollSink* sink : sinks_) sink->Tick();
    return false;
  }
  if (rules_.polls > 0 && polls_done_ >= rules_.polls) return Stop();
  if (!ends_run_.empty()) return Stop();
  // Between polls the driver asks without pause; the tick keeps that loop
  // from spinning.
  rules_.pause(rules_.tick_ms);
  return rules_.stop_signalled() ? Stop() : false;
}

void Pipeline::RunStarting() {
  for (PollSink* sink : sinks_) sink->RunStarting();
}

void Pipeline::RunEnding() {
  for (PollSink* sink : sinks_) sink->RunEnding();
}

// From the last sink to the first (as FindMoved names them): the log, which
// the others speak through, is opened anew before their notes come.
void Pipeline::Reopen(const std::string& why, bool moved_only) {
  Reopened reopened;
  reopened.moved_only = moved_only;
  for (auto sink = sinks_.rbegin(); sink != sinks_.rend(); ++sink) (*sink)->Reopen(why, &reopened);
  for (const std::string& note : reopened.notes) log_->HostMessage(note);
  log_->HostMessage("kalvenor-host: " + why + ": " +
                    (reopened.names.empty() ? std::string("no file to reopen") : "reopened " + reopened.names));
}

int Pipeline::ExitStatus() const {
  if (!ends_run_.empty()) return 1;
  if (rules_.polls == 0) return 0;
  if (polls_failed_ > 0) return 1;
  if (polls_done_ < rules_.polls && !rules_.stop_signalled()) return 1;
  return 0;
}

std::string Pipeline::ClosingLine(const std::string& stop_cause, int exit_status) const {
  const std::string polls = std::to_string(polls_done_) + (polls_done_ == 1 ? " poll" : " polls");
  std::string line = "kalvenor-host: ";
  if (!ends_run_.empty()) {
    line += "stopped after " + polls + ": " + ends_run_;
  } else if (!stop_cause.empty()) {
    line += "stopped by " + stop_cause + " after " + polls;
  } else if (rules_.polls > 0 && polls_done_ >= rules_.polls) {
    line += "stopped after " + polls + ", as many as asked for";
  } else {
    line += "the module returned after " + polls + " without a stop being asked for";
  }
  if (polls_failed_ > 0) line += std::string(" (") + std::to_string(polls_failed_) + " failed)";
  return line + "; exit status " + std::to_string(exit_status);
}

}  // namespace kalvenor::host
