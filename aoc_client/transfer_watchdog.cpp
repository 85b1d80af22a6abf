/*
 * Weighs the time since the transfer began, then the host's wish to stop, at each call from
 * libcurl, and logs the reason before it ends the transfer.
 */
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
  // The limit itself still passes: 3 minutes go on, 4 abort.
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
