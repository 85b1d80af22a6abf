// The program's arguments after its name, in UTF-8. On Windows they are
// read as UTF-16 (GetCommandLineW), never through the ANSI code page, which
// would turn "računi" into "racuni" or into bytes SQLite cannot read.
#ifndef KALVENOR_HOST_COMMAND_LINE_H_
#define KALVENOR_HOST_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace kalvenor::host {

std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_COMMAND_LINE_H_
