/*
 * Gets the running program's path by doubling a buffer until the answer fits, and cuts paths after
 * their last separator.
 */
#include "host/reference/system/program_path_windows.h"

#include <windows.h>

namespace kalvenor::host {

std::wstring ProgramPathWide() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    // A cut-short answer returns the full buffer size, so only a smaller length is complete.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    // Cut short: a longer buffer, up to the longest path Windows has.
    if (path.size() >= 32768) return std::wstring();
    path.resize(path.size() * 2);
  }
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  // C:\a\b.exe gives C:\a\, ready for a file name.
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

}  // namespace kalvenor::host
