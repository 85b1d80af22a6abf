// The path of this program and the folder part of a path, in UTF-16, for
// the Windows system files: the module is looked for beside the program, and
// a service is registered with the program's own path, whatever letters its
// folder holds.
#ifndef KALVENOR_HOST_PROGRAM_PATH_WINDOWS_H_
#define KALVENOR_HOST_PROGRAM_PATH_WINDOWS_H_

#include <string>

namespace kalvenor::host {

// The full path of this program's file (GetModuleFileNameW, of any
// length); empty when Windows does not give it.
std::wstring ProgramPathWide();

// The folder part of a path, with its last backslash or slash; empty when
// the path has none.
std::wstring FolderOf(const std::wstring& path);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_PROGRAM_PATH_WINDOWS_H_
