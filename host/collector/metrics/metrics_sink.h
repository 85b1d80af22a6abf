// The metrics file as a sink: every poll's summary added to the totals and
// the file written anew. The figures are not the poll's data: a file that
// cannot be written is logged, and the poll keeps its result.
#ifndef KALVENOR_HOST_METRICS_METRICS_SINK_H_
#define KALVENOR_HOST_METRICS_METRICS_SINK_H_

#include <ctime>
#include <string>

#include "host/collector/metrics/metrics_file.h"
#include "host/reference/events/host_lines.h"
#include "host/reference/events/poll_sink.h"

namespace kalvenor::host {

class MetricsSink final : public PollSink {
 public:
  // now gives the Unix time at which a poll ends (replaced in tests).
  MetricsSink(MetricsFile* file, HostLines* log, std::time_t (*now)(std::time_t*) = &std::time)
      : file_(file), log_(log), now_(now) {}

  void PollSummed(const PollSummary& summary) override {
    std::string error;
    if (!file_->AddPollAndWrite(summary.outcome, summary.stats, summary.seconds, now_(nullptr), &error)) {
      log_->HostMessage("kalvenor-host: " + error);
    }
  }

 private:
  MetricsFile* file_;
  HostLines* log_;
  std::time_t (*now_)(std::time_t*);
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_METRICS_METRICS_SINK_H_
