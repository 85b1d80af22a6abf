#include "driver/polling_loop.h"

#include "driver/messages.h"
#include "platform/types/date_time.h"
#include "platform/os/env.h"
#include "platform/host_calls.h"

namespace kalvenor {

int32_t RunPollingLoop(HostRecord* host, PollFunction poll) {
  platform::Env* env = platform::GetEnv();
  KalvenorDateTime reference = env->Now();
  if (!HostStopRequested(host)) {
    do {
      const KalvenorDateTime now = env->Now();
      const KalvenorDateTimeSpan since = platform::Difference(now, reference);
      int32_t elapsed = platform::WholeSeconds(since);
      if (since.dValue < 0) {
        // The clock was set back (an autumn change of daylight saving time,
        // say): the interval runs from the new reading, so that the next
        // poll comes one interval later, not after the time it went back.
        reference = now;
        elapsed = 0;
      }
      if (elapsed > host->nInterval) {
        reference = env->Now();
        HostLog(host, reference, messages::kCheck);
        const int result = poll(host);
        HostPollResult(host, result);
      }
    } while (!HostStopRequested(host));
  }
  HostLog(host, env->Now(), messages::kUnloading);
  return 0;
}

}  // namespace kalvenor
