// What one poll came to: the counts its sinks made from its events, the
// failed writes and its outcome, and the summary line the host logs.
#ifndef KALVENOR_HOST_EVENTS_POLL_STATS_H_
#define KALVENOR_HOST_EVENTS_POLL_STATS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kalvenor::host {

struct PollStats {
  int64_t lines_received = 0;   // received lines, those too long to be parsed included
  int64_t calls_delivered = 0;  // calls the driver delivered
  int64_t invalid_lines = 0;    // lines of invalid calls, and lines too long to be parsed
  int64_t stored_new = 0;       // calls the database did not hold yet, committed
  int64_t stored_existing = 0;  // calls it already held with the same amount
  int64_t conflicts = 0;        // deliveries of calls it held with another amount (call_conflicts gets
                                // a row only for a key and amount it does not hold yet)
  int64_t refused = 0;          // calls the database refused (its encoding, a constraint), kept apart
  int64_t not_stored = 0;       // calls that could not be stored or handled (or whose commit failed)
  int64_t spooled = 0;          // calls the database could not take, kept in the spool (synced)
  int64_t already_spooled = 0;  // deliveries of calls the spool held already
  int64_t unspooled = 0;        // calls of the spool that the database took (committed)
  int64_t spool_waiting = 0;    // calls waiting in the spool after the poll
  int64_t spool_since = 0;      // Unix time at which the oldest of them was spooled; 0: none waits
  int64_t held_back = 0;        // delivered calls of an answer that was not 2xx, given to no sink
  int http_status = 0;          // of the answer; 0 when none was seen
  std::vector<std::string> failures;  // writes that failed, each once, with cause and file
  // Why the host must end after this poll (the database it stores into was
  // replaced), or empty.
  std::string ends_run;
};

// An answer whose final status is known and not 2xx (a redirect, a
// refusal, a server's error): its body is no list of calls, and the poll
// fails. 0 (no status seen) is not one.
inline bool RefusedAnswer(int http_status) { return http_status != 0 && (http_status < 200 || http_status > 299); }

enum class PollOutcome { kSucceeded, kFailed, kStopped };

// The received lines that were neither delivered nor invalid (their flag
// field was not false).
inline int64_t DroppedLines(const PollStats& stats) {
  return stats.lines_received - stats.calls_delivered - stats.invalid_lines;
}

// A poll once it has ended and its work is done.
struct PollSummary {
  int number = 0;  // 1 for the run's first poll
  PollOutcome outcome = PollOutcome::kSucceeded;
  PollStats stats;
  double seconds = 0.0;  // from its first message to its result
  std::string line;      // "kalvenor-host: poll N succeeded: ..."
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_EVENTS_POLL_STATS_H_
