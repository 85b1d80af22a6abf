// A poll's outcome and the line the host logs after it.
#ifndef KALVENOR_HOST_PIPELINE_POLL_SUMMARY_H_
#define KALVENOR_HOST_PIPELINE_POLL_SUMMARY_H_

#include <cstdint>
#include <string>

#include "host/reference/events/poll_stats.h"

namespace kalvenor::host {

// The outcome: failed when a write failed, when the answer's status was
// not 2xx, or when the driver reported a failure, except that a driver
// failure while a stop was requested is a stop.
PollOutcome JudgePoll(int32_t result, const PollStats& stats, bool stop_requested);

// "kalvenor-host: poll N succeeded: L lines received, C calls delivered, I
// invalid, D dropped[, X new, Y already stored[, K conflicting
// deliveries][, U stored from the spool][, P spooled][, A already in the
// spool][, W waiting in the spool since YYYY-MM-DD HH:MM:SS]][, E not
// stored], S.SS s[, HTTP NNN][; an answer other than
// 2xx fails the poll[: its H calls are not stored or written]][; every line
// was invalid][; FAILURE]...".
// "failed" or "stopped" in place of "succeeded". Dropped lines are the
// received ones that were neither delivered nor invalid (their flag field
// was not false). Calls not stored are named with a store, and without one
// when a delivered call could not be handled. Conflicting deliveries are
// the calls delivered with another amount than the one stored; the table
// call_conflicts keeps each key and delivered amount once, so it may gain
// fewer rows. The spool's counts: its calls the database took at the
// poll's start, the calls it took in (synced), the deliveries of calls it
// held already, and the calls left in it with the local time of the oldest.
// H counts the delivered calls that no sink got.
std::string FormatPollSummary(int poll_number, PollOutcome outcome, const PollStats& stats, bool with_store,
                              double seconds);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_PIPELINE_POLL_SUMMARY_H_
