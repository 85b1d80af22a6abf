// One request cycle: one GET of the AOC server, with its log messages.
#ifndef KALVENOR_AOC_CLIENT_REQUEST_CYCLE_H_
#define KALVENOR_AOC_CLIENT_REQUEST_CYCLE_H_

#include "kalvenor.h"

namespace kalvenor {

// Runs one poll: 0 when the transfer ended with CURLE_OK, 1 when no handle
// was created or the transfer failed.
int PollServer(HostRecord* host);

}  // namespace kalvenor

#endif  // KALVENOR_AOC_CLIENT_REQUEST_CYCLE_H_
