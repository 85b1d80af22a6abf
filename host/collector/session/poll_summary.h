// What the host counts during one poll, and the line it logs after it.
#ifndef KALVENOR_HOST_POLL_SUMMARY_H_
#define KALVENOR_HOST_POLL_SUMMARY_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kalvenor::host {

struct PollStats {
  int64_t lines_received = 0;   // "Primljen je paket podataka: " and too-long-line messages
  int64_t calls_delivered = 0;  // fnCallRecord calls
  int64_t invalid_lines = 0;    // "Primljen je razgovor s neispravnim podacima: " and too-long-line messages
  int64_t stored_new = 0;       // calls the database did not hold yet, committed
  int64_t stored_existing = 0;  // calls it already held with the same amount
  int64_t conflicts = 0;        // calls it already held with another amount
  int64_t not_stored = 0;       // calls that could not be stored (or whose commit failed)
  int http_status = 0;          // of the traced answer; 0 when none was seen
  std::vector<std::string> failures;  // writes that failed, each once, with cause and file
};

enum class PollOutcome { kSucceeded, kFailed, kStopped };

// The outcome: failed when a write failed or the driver reported a failure,
// except that a driver failure while a stop was requested is a stop.
PollOutcome JudgePoll(int32_t result, const PollStats& stats, bool stop_requested);

// The received lines that were neither delivered nor invalid (their flag
// field was not false).
int64_t DroppedLines(const PollStats& stats);

// "kalvenor-host: poll N succeeded: L lines received, C calls delivered, I
// invalid, D dropped[, X new, Y already stored[, K conflicting][, E not
// stored]], S.SS s[, HTTP NNN][; every line was invalid][; FAILURE]...".
// "failed" or "stopped" in place of "succeeded". Dropped lines are the
// received ones that were neither delivered nor invalid (their flag field
// was not false).
std::string FormatPollSummary(int poll_number, PollOutcome outcome, const PollStats& stats, bool with_db,
                              double seconds);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_POLL_SUMMARY_H_
