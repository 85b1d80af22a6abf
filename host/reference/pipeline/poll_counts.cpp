#include "host/reference/pipeline/poll_counts.h"

namespace kalvenor::host {

void PollCounts::FinishPoll(PollStats* stats, PollFailures*) {
  stats->lines_received += counts_.lines_received;
  stats->invalid_lines += counts_.invalid_lines;
  stats->calls_delivered += counts_.calls_delivered;
  stats->not_stored += counts_.not_stored;
  counts_ = PollStats{};
}

}  // namespace kalvenor::host
