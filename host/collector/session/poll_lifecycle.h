// A poll from the host's side: begun by the driver's first message of it,
// ended by its result (or by Run returning), then summed up; and the run's
// end, its exit status and closing line.
#ifndef KALVENOR_HOST_SESSION_POLL_LIFECYCLE_H_
#define KALVENOR_HOST_SESSION_POLL_LIFECYCLE_H_

#include <cstdint>
#include <string>

#include "host/collector/session/host_state.h"

namespace kalvenor::host {

// A poll begins: an open poll is finished first, files are reopened when
// asked to or moved, and the poll's counts start from zero.
void BeginPoll(HostState* state);

// The driver's result of the poll: the stores' and files' work is finished,
// then the summary is logged, told to the service manager and added to the
// metrics.
void EndPoll(HostState* state, int32_t result);

// Ends a poll that the driver left open (Run returned without its result):
// stores the waiting batch and flushes the files.
void FinishOpenPoll(HostState* state);

// 1 when the database file was deleted or replaced while the host ran.
// With --once or --polls: 1 when a poll failed, or when fewer polls ran than
// asked for without a stop being requested; 0 otherwise. Without a limit the
// host runs until it is asked to stop, and that is a success: every poll has
// reported its own result in the log.
int ExitStatus(const HostState& state);

// The host's own last line, once Run has returned: what ended it, after how
// many polls, and the exit status, e.g. "kalvenor-host: stopped by SIGTERM
// after 12 polls; exit status 0". stop_cause is StopCause().
std::string ClosingLine(const HostState& state, const std::string& stop_cause, int exit_status);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SESSION_POLL_LIFECYCLE_H_
