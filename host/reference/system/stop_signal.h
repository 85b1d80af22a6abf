// SIGINT and SIGTERM ask the host to stop; SIGHUP asks it to reopen its
// files (for log rotation). On Windows Ctrl+C, Ctrl+Break, closing the
// console and the system's shutdown ask it to stop (stop_signal_windows.cpp);
// there is no request to reopen. The handlers only set flags; a stop also
// wakes a pause in progress, so a pause between polls ends at once.
#ifndef KALVENOR_HOST_STOP_SIGNAL_H_
#define KALVENOR_HOST_STOP_SIGNAL_H_

namespace kalvenor::host {

// How the host is stopped on this system, for --help: the text that
// follows the sentence on the password, ending where "Exit status" begins.
extern const char kStopHelp[];

// Whether SIGHUP asks to reopen the files (the host), or is left as the
// process found it (aoc-sim, which has no files: by default a hang-up ends
// it). Windows has no such request either way.
enum class ReopenSignal { kTaken, kNotTaken };

// Installs the handlers (and ignores SIGPIPE, so that a closed standard
// output gives a write error instead of ending the process). False when
// the wake-up channel cannot be made.
bool InstallStopSignals(ReopenSignal reopen = ReopenSignal::kTaken);

// True once a stop signal has arrived.
bool StopSignalled();

// What asked the host to stop ("SIGTERM", "SIGINT"; on Windows "Ctrl+C",
// "Ctrl+Break", "the console's closing", "the system's shutdown"; or the
// cause given to RequestStop), or empty while nothing has.
const char* StopCause();

// True when SIGHUP has arrived since the last call.
bool TakeReopenRequest();

// Asks the host to stop as a stop signal does (a Windows service's stop or
// shutdown request); cause, a text that lives as long as the program, is
// what StopCause names unless something asked for the stop before.
void RequestStop(const char* cause);

// Waits the given milliseconds, or less when a stop signal arrives before
// or during the wait.
void PauseUnlessStopped(int milliseconds);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STOP_SIGNAL_H_
