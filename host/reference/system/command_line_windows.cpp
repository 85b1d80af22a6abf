/*
 * Splits the process's own UTF-16 command line, ignoring argc and argv, and passes each argument
 * through Narrow.
 */
#include <windows.h>
#include <shellapi.h>

#include "host/reference/system/command_line.h"
#include "host/reference/system/utf16_windows.h"

namespace kalvenor::host {

std::vector<std::string> CommandLineArguments(int, char**) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  // A failed split looks to the caller like a command line without arguments.
  if (wide == nullptr) return args;
  // Starts at 1 to leave out the program name.
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

}  // namespace kalvenor::host
