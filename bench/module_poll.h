// One poll through the real module: loads Kalvenor.so, calls Run with a
// do-nothing host that stops after the first poll result, and reports what
// it measured as "key=value" words on one line, among them distance_bits:
// how far the host's trace callback lies from the module's code.
#ifndef KALVENOR_BENCH_MODULE_POLL_H_
#define KALVENOR_BENCH_MODULE_POLL_H_

#include <cstdint>
#include <map>
#include <string>

namespace kalvenor::bench {

// Runs in a process of its own (one per measurement, so that its peak
// memory belongs to this poll alone). With a host library (the path of
// kalvenor-bench-host.so) the host's callbacks are that library's, beside
// the module; with an empty path they are the program's own. Returns the
// process exit status.
int ModulePollMain(const std::string& module_path, const std::string& host_library, int port);

// Reads the words back: key -> value.
std::map<std::string, double> ParseReport(const std::string& text);

}  // namespace kalvenor::bench

#endif  // KALVENOR_BENCH_MODULE_POLL_H_
