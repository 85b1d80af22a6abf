// The module's only export.
#include "aoc_client/request_cycle.h"
#include "driver/export.h"
#include "driver/messages.h"
#include "driver/polling_loop.h"
#include "kalvenor.h"
#include "platform/os/env.h"
#include "platform/host_calls.h"

extern "C" KALVENOR_EXPORT int32_t KALVENOR_CDECL Run(HostRecord* host) {
  if (host == nullptr) return 0;
  try {
    return kalvenor::RunPollingLoop(host, &kalvenor::PollServer);
  } catch (...) {
    // Nothing may leave the module: say goodbye and return as usual.
    kalvenor::HostLog(host, kalvenor::platform::GetEnv()->Now(), kalvenor::messages::kUnloading);
    return 0;
  }
}
