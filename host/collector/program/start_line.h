// The line the host logs when it starts: its effective settings (never the
// password) and when the first poll comes.
#ifndef KALVENOR_HOST_START_LINE_H_
#define KALVENOR_HOST_START_LINE_H_

#include <ctime>
#include <string>

#include "host/reference/settings/options.h"

namespace kalvenor::host {

// "kalvenor-host VERSION started: server S, port P, path T, interval N s,
// user U (with a password), module M, log L, calls file C, database D,
// trace R, tick K ms, polls until stopped; the first poll comes in about
// N+1 s, at YYYY-MM-DD HH:MM:SS". The driver polls once more whole seconds
// than the interval have passed since Run began.
std::string FormatStartLine(const std::string& version, const Options& options, const std::string& module_path,
                            bool password_set, std::time_t now);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_START_LINE_H_
