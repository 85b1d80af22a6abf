// Quoting of one argument for a Windows command line, kept apart from the
// service code so that it is tested on every system.
#ifndef KALVENOR_HOST_COMMAND_LINE_QUOTE_H_
#define KALVENOR_HOST_COMMAND_LINE_QUOTE_H_

#include <string>

namespace kalvenor::host {

// The argument as the C runtime's command-line parser reads it back: in
// double quotes when it is empty or holds a blank, a tab, a line end or a
// quote; a quote escaped with a backslash, and backslashes doubled only
// where a quote follows them.
std::string QuoteArgument(const std::string& argument);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_COMMAND_LINE_QUOTE_H_
