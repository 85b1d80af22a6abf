// The summary's counts, made from a poll's events alone: lines received,
// invalid and too long, calls delivered, and calls the host could not take.
#ifndef KALVENOR_HOST_PIPELINE_POLL_COUNTS_H_
#define KALVENOR_HOST_PIPELINE_POLL_COUNTS_H_

#include <string>

#include "host/reference/events/poll_sink.h"

namespace kalvenor::host {

class PollCounts final : public PollSink {
 public:
  unsigned TakesFrequent() const override { return kLines | kCalls; }
  void PollStarted() override { counts_ = PollStats{}; }
  void LineReceived() override { counts_.lines_received += 1; }
  void LineInvalid() override { counts_.invalid_lines += 1; }
  // Received, and invalid, since it was not parsed.
  void LineTooLong() override {
    counts_.lines_received += 1;
    counts_.invalid_lines += 1;
  }
  void CallDelivered(const DeliveredCall&) override { counts_.calls_delivered += 1; }
  void CallNotHandled(const std::string&) override { counts_.not_stored += 1; }
  void FinishPoll(PollStats* stats, PollFailures*) override;

 private:
  PollStats counts_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_PIPELINE_POLL_COUNTS_H_
