// The polling loop: decides when a poll is due and reports each poll's result.
#ifndef KALVENOR_DRIVER_POLLING_LOOP_H_
#define KALVENOR_DRIVER_POLLING_LOOP_H_

#include <cstdint>

#include "kalvenor.h"

namespace kalvenor {

// One poll of the AOC server; returns 0 on success and 1 on failure.
using PollFunction = int (*)(HostRecord* host);

// Runs polls until the host asks to stop, then logs the closing message. A
// clock set back moves the reference of the interval to the new reading.
// Always returns 0. `poll` is PollServer in the module; tests pass a fake.
int32_t RunPollingLoop(HostRecord* host, PollFunction poll);

}  // namespace kalvenor

#endif  // KALVENOR_DRIVER_POLLING_LOOP_H_
