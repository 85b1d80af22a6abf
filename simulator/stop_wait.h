// How aoc-sim waits to be stopped: SIGINT or SIGTERM on Linux
// (stop_wait_posix.cpp), Ctrl+C, Ctrl+Break, closing the console or the
// system's shutdown on Windows (stop_wait_windows.cpp).
#ifndef KALVENOR_SIMULATOR_STOP_WAIT_H_
#define KALVENOR_SIMULATOR_STOP_WAIT_H_

#include <string>

namespace kalvenor::sim {

// Prepares the wait; called before any thread starts, so that no server
// thread takes a stop request.
void PrepareStopWait();

// Waits for a stop request and names it ("signal 15", "Ctrl+C").
std::string WaitForStop();

}  // namespace kalvenor::sim

#endif  // KALVENOR_SIMULATOR_STOP_WAIT_H_
