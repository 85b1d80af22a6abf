#include "host/reference/pipeline/poll_summary.h"

#include <cstdio>

#include "host/reference/system/date_stamp.h"

namespace kalvenor::host {

PollOutcome JudgePoll(int32_t result, const PollStats& stats, bool stop_requested) {
  if (!stats.failures.empty() || RefusedAnswer(stats.http_status)) return PollOutcome::kFailed;
  if (result == 0) return PollOutcome::kSucceeded;
  return stop_requested ? PollOutcome::kStopped : PollOutcome::kFailed;
}

std::string FormatPollSummary(int poll_number, PollOutcome outcome, const PollStats& stats, bool with_store,
                              double seconds) {
  static const char* const kOutcome[] = {" succeeded: ", " failed: ", " stopped: "};
  const int64_t dropped = DroppedLines(stats);
  std::string text = "kalvenor-host: poll " + std::to_string(poll_number) + kOutcome[static_cast<int>(outcome)] +
                     std::to_string(stats.lines_received) + " lines received, " +
                     std::to_string(stats.calls_delivered) + " calls delivered, " +
                     std::to_string(stats.invalid_lines) + " invalid, " + std::to_string(dropped) + " dropped";
  if (with_store) {
    text += ", " + std::to_string(stats.stored_new) + " new, " + std::to_string(stats.stored_existing) +
            " already stored";
    if (stats.conflicts > 0) text += ", " + std::to_string(stats.conflicts) + " conflicting deliveries";
    if (stats.unspooled > 0) text += ", " + std::to_string(stats.unspooled) + " stored from the spool";
    if (stats.spooled > 0) text += ", " + std::to_string(stats.spooled) + " spooled";
    if (stats.already_spooled > 0) text += ", " + std::to_string(stats.already_spooled) + " already in the spool";
    if (stats.spool_waiting > 0) {
      text += ", " + std::to_string(stats.spool_waiting) + " waiting in the spool since " +
              FormatLocalTime(static_cast<std::time_t>(stats.spool_since));
    }
  }
  if (stats.refused > 0) text += ", " + std::to_string(stats.refused) + " refused by the database";
  if (stats.not_stored > 0) text += ", " + std::to_string(stats.not_stored) + " not stored";
  char duration[32];
  std::snprintf(duration, sizeof duration, ", %.2f s", seconds);
  text += duration;
  if (stats.http_status != 0) text += ", HTTP " + std::to_string(stats.http_status);
  if (RefusedAnswer(stats.http_status)) {
    text += "; an answer other than 2xx fails the poll";
    if (stats.held_back > 0) text += ": its " + std::to_string(stats.held_back) + " calls are not stored or written";
  }
  if (stats.lines_received > 0 && stats.invalid_lines == stats.lines_received) text += "; every line was invalid";
  for (const std::string& failure : stats.failures) text += "; " + failure;
  return text;
}

}  // namespace kalvenor::host
