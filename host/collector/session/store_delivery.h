// Delivered calls on their way into the database: gathered in bounded
// batches with distinct keys, one batch in flight while the next fills, and
// what became of each call counted for the poll's summary.
#ifndef KALVENOR_HOST_SESSION_STORE_DELIVERY_H_
#define KALVENOR_HOST_SESSION_STORE_DELIVERY_H_

#include "host/collector/session/host_state.h"
#include "host/reference/adapter/call_row.h"

namespace kalvenor::host {

// Hands one delivered call on: into the batch beside a database, else to the
// calls file (when there is one).
void StoreCall(HostState* state, const CallRow& call);

// At the end of a poll: writes the waiting batch, reads the answer to the
// one in flight and commits the poll's calls.
void FinishStorePoll(HostState* state);

// Whether the database's path still names the file the host stores into;
// when not, the poll fails and the host ends after it, so that a restart
// opens the file that stands there now.
bool DatabaseStillThere(HostState* state);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SESSION_STORE_DELIVERY_H_
