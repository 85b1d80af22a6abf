// The files the host holds open, reopened for log rotation (SIGHUP) and when
// one no longer stands under its name.
#ifndef KALVENOR_HOST_SESSION_FILE_REOPEN_H_
#define KALVENOR_HOST_SESSION_FILE_REOPEN_H_

#include <string>

#include "host/collector/session/host_state.h"

namespace kalvenor::host {

// Opens the log, the trace and the calls file anew and logs that it did,
// and why (SIGHUP, for log rotation, or a file that moved).
void ReopenFiles(HostState* state, const std::string& why = "SIGHUP");

// Which of the log, the trace and the calls file no longer stand under
// their names (deleted, renamed away or replaced), as a text for the log;
// empty when all do.
std::string MovedFiles(const HostState& state);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SESSION_FILE_REOPEN_H_
