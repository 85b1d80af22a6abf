// The host's figures for monitoring, in the Prometheus text format, written
// anew after every poll as node_exporter's textfile collector reads them: a
// temporary file beside the named one, then renamed over it, so a reader
// never sees half a file.
#ifndef KALVENOR_HOST_METRICS_METRICS_FILE_H_
#define KALVENOR_HOST_METRICS_METRICS_FILE_H_

#include <cstdint>
#include <ctime>
#include <string>

#include "host/reference/events/poll_stats.h"

namespace kalvenor::host {

// What the host has counted since it started, and its last poll.
struct MetricsTotals {
  int64_t polls_succeeded = 0;
  int64_t polls_failed = 0;
  int64_t polls_stopped = 0;
  int64_t lines_received = 0;
  int64_t lines_invalid = 0;
  int64_t lines_dropped = 0;
  int64_t calls_delivered = 0;
  int64_t calls_new = 0;
  int64_t calls_already_stored = 0;
  int64_t calls_conflicting = 0;
  int64_t calls_refused = 0;
  int64_t calls_not_stored = 0;
  int64_t calls_spooled = 0;
  int64_t calls_unspooled = 0;
  int64_t spool_waiting = 0;  // after the last poll
  int64_t spool_since = 0;    // Unix time of the oldest call waiting; 0: none
  bool polled = false;  // a poll has ended; the last_* figures hold
  PollOutcome last_outcome = PollOutcome::kSucceeded;
  double last_seconds = 0.0;
  int64_t last_end_time = 0;  // Unix time
  int last_http_status = 0;   // 0: no answer was seen
  int64_t last_success_time = 0;  // Unix time; 0: none known
};

// Adds one poll to the totals and makes it the last one.
void AddPoll(MetricsTotals* totals, PollOutcome outcome, const PollStats& stats, double seconds,
             int64_t end_time);

// The file's text: HELP and TYPE lines and the samples, each labelled with
// the exchange.
std::string FormatMetrics(const MetricsTotals& totals, const std::string& exchange);

// The value of kalvenor_last_success_time_seconds in a text of
// FormatMetrics, or 0.
int64_t ReadLastSuccessTime(const std::string& text);

class MetricsFile {
 public:
  // Checks that the folder takes the temporary file (made and removed
  // again), and keeps the time of the last successful poll from the file an
  // earlier run left. False with a message.
  bool Open(const std::string& path, const std::string& exchange, std::string* error);

  // Counts the poll and writes the file anew. False with a message; the
  // old file stays then.
  bool AddPollAndWrite(PollOutcome outcome, const PollStats& stats, double seconds, int64_t end_time,
                       std::string* error);

  const std::string& path() const { return path_; }
  const MetricsTotals& totals() const { return totals_; }

 private:
  bool Write(std::string* error);

  std::string path_;
  std::string temp_path_;
  std::string exchange_;
  MetricsTotals totals_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_METRICS_METRICS_FILE_H_
