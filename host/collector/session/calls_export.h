// The calls file during a run. Beside a database it holds each stored call
// once, in the order they were stored, and the database records how far
// (the export mark); without one it gets every delivered call.
#ifndef KALVENOR_HOST_SESSION_CALLS_EXPORT_H_
#define KALVENOR_HOST_SESSION_CALLS_EXPORT_H_

#include <string>

#include "host/collector/session/host_state.h"

namespace kalvenor::host {

// At start, beside a database: bytes past the mark (written by a run that
// was stopped before it could record them) are cut back, and every call
// stored since the mark is written; a calls file new to the database starts
// with the calls stored from now on when it holds no row yet, and is refused
// when it does. False with a message when the database cannot be read, the
// file cannot be cut back or it is refused.
bool StartCallsExport(HostState* state, std::string* error);

// Writes the calls stored since the export mark to the calls file, syncs it
// and moves the mark; a failure is logged and the calls are written at the
// next poll.
void ExportNewCalls(HostState* state);

// At the end of a poll: the stored calls exported beside a database, else
// the waiting rows written; failures are recorded for the poll.
void FinishCallsPoll(HostState* state);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SESSION_CALLS_EXPORT_H_
