// The cases of file_name_cases.h as a program of its own, for Windows, where
// the host applies the check: stage 77 builds it with the Windows compiler
// and runs it under Wine. Prints each case that fails, then the count; exit
// status 1 when one failed.
#include <cstdio>
#include <string>

#include "host/reference/system/file_names.h"
#include "tests/host/system/file_name_cases.h"

int main() {
  int count = 0;
  int failed = 0;
  for (const kalvenor::host::testing::WindowsNameCase& c : kalvenor::host::testing::kWindowsNameCases) {
    ++count;
    const std::string problem = kalvenor::host::WindowsNameProblem(c.path);
    if (problem != c.problem) {
      std::printf("FAILED: '%s' gives '%s', not '%s'\n", c.path, problem.c_str(), c.problem);
      ++failed;
    }
  }
  std::printf("%d of %d cases of Windows file names passed\n", count - failed, count);
  return failed == 0 ? 0 : 1;
}
