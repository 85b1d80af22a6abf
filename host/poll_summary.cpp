/*
 * Builds the one-line report of a poll from its counters; a result of 0 reads as success, and the
 * store counts appear only with a database.
 */
#include "host/poll_summary.h"

#include <cstdio>

namespace kalvenor::host {

std::string FormatPollSummary(int poll_number, int32_t result, const PollStats& stats, bool with_db,
                              double seconds) {
  // Dropped lines are not counted anywhere but derived: 10 received, 7 delivered and 2 invalid
  // leave 1 dropped.
  const int64_t dropped = stats.lines_received - stats.calls_delivered - stats.invalid_lines;
  std::string text = "kalvenor-host: poll " + std::to_string(poll_number) +
                     (result == 0 ? " succeeded: " : " failed: ") + std::to_string(stats.lines_received) +
                     " lines received, " + std::to_string(stats.calls_delivered) + " calls delivered, " +
                     std::to_string(stats.invalid_lines) + " invalid, " + std::to_string(dropped) + " dropped";
  if (with_db) {
    text += ", " + std::to_string(stats.stored_new) + " new, " + std::to_string(stats.stored_existing) +
            " already stored";
  }
  char duration[32];
  std::snprintf(duration, sizeof duration, ", %.2f s", seconds);
  return text + duration;
}

}  // namespace kalvenor::host
