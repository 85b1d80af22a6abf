#include "driver/polling_loop.h"

#include "driver/messages.h"
#include "platform/date_time.h"
#include "platform/env.h"
#include "platform/host_calls.h"

namespace kalvenor {

int32_t RunPollingLoop(HostRecord* host, PollFunction poll) {
  platform::Env* env = platform::GetEnv();
  KalvenorDateTime reference = env->Now();
  if (!HostStopRequested(host)) {
    do {
      const KalvenorDateTime now = env->Now();
      const int32_t elapsed = platform::WholeSeconds(platform::Difference(now, reference));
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
