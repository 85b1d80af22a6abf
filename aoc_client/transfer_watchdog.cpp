#include "aoc_client/transfer_watchdog.h"

#include "aoc_client/messages.h"
#include "aoc_client/progress_context.h"
#include "platform/types/date_time.h"
#include "platform/os/env.h"
#include "platform/host_calls.h"

namespace kalvenor {

int fnProgressFunc(void* context_data, double, double, double, double) {
  const auto* context = static_cast<const ProgressContext*>(context_data);
  const KalvenorDateTime now = platform::GetEnv()->Now();
  const int32_t minutes = platform::WholeMinutes(platform::Difference(now, *context->pStart));
  // libcurl's own limit (CURLOPT_TIMEOUT, 180 s on its monotonic clock) ends
  // every transfer before this one can: more than 3 whole minutes is at least
  // 240 s on the local clock, so this branch fires only when that clock
  // jumped forward by a minute or more during the transfer (set forward, or
  // the spring change of daylight saving time). Then it ends the transfer
  // with its own message.
  if (minutes > kTransferLimitMinutes) {
    HostLog(context->pHost, now, messages::kTimedOut);
    return 1;
  }
  if (HostStopRequested(context->pHost)) {
    HostLog(context->pHost, now, messages::kStopped);
    return 1;
  }
  return 0;
}

}  // namespace kalvenor
