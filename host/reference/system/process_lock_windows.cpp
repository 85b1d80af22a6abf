// ProcessLock of host/reference/system/files.h on Windows: LockFileEx on a byte far
// past the process id in the lock file, and on a byte far past SQLite's in
// the database file itself.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <string>

#include "host/reference/system/file_handles_windows.h"
#include "host/reference/system/files.h"
#include "host/reference/system/windows_error.h"

namespace kalvenor::host {

ProcessLock::~ProcessLock() {
  // Closing the handle releases the lock; so does the end of the process.
  if (fd_ >= 0) ::_close(fd_);
  if (file_fd_ >= 0) ::_close(file_fd_);
}

bool ProcessLock::Acquire(const std::string& lock_path, bool* busy, std::string* error) {
  *busy = false;
  HANDLE handle = OpenNoFollow("lock file", lock_path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, error);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // Windows locks are mandatory: the locked byte lies far past the process
  // id at the start, so that a second host can still read who holds it.
  OVERLAPPED range{};
  range.Offset = 0;
  range.OffsetHigh = 1;
  if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
    const DWORD cause = ::GetLastError();
    std::string holder;
    char buffer[32] = {};
    OVERLAPPED start{};
    DWORD got = 0;
    if (::ReadFile(handle, buffer, sizeof buffer - 1, &got, &start)) {
      for (DWORD i = 0; i < got && buffer[i] >= '0' && buffer[i] <= '9'; ++i) holder.push_back(buffer[i]);
    }
    ::CloseHandle(handle);
    if (cause == ERROR_LOCK_VIOLATION || cause == ERROR_IO_PENDING) {
      *busy = true;
      *error = "another kalvenor-host" + (holder.empty() ? std::string() : " (process " + holder + ")") +
               " holds the lock file " + lock_path;
    } else {
      *error = "cannot lock " + lock_path + ": " + WindowsErrorText(cause);
    }
    return false;
  }
  const std::string pid = std::to_string(::GetCurrentProcessId()) + "\n";
  DWORD written = 0;
  OVERLAPPED start{};
  if (::SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == 0 && ::SetEndOfFile(handle) &&
      ::WriteFile(handle, pid.data(), static_cast<DWORD>(pid.size()), &written, &start)) {
    // The lock holds without the process id too; only the message loses it.
  }
  fd_ = Descriptor(handle, _O_BINARY);
  if (fd_ < 0) {
    *error = "cannot lock " + lock_path + ": " + SystemErrorText(errno);
    return false;
  }
  return true;
}

bool ProcessLock::AcquireFile(const std::string& what, const std::string& path, bool* busy, std::string* error) {
  *busy = false;
  HANDLE handle = OpenNoFollow(what, path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, error);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // Windows locks are mandatory: the byte lies far past any SQLite reads,
  // writes or locks.
  OVERLAPPED range{};
  range.Offset = 0;
  range.OffsetHigh = 0x40000000;
  if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
    const DWORD cause = ::GetLastError();
    ::CloseHandle(handle);
    if (cause == ERROR_LOCK_VIOLATION || cause == ERROR_IO_PENDING) {
      *busy = true;
      *error = "another kalvenor-host holds the " + what + " file " + path + " (under this or another name)";
    } else {
      *error = "cannot lock " + path + ": " + WindowsErrorText(cause);
    }
    return false;
  }
  file_fd_ = Descriptor(handle, _O_BINARY);
  if (file_fd_ < 0) {
    *error = "cannot lock " + path + ": " + SystemErrorText(errno);
    return false;
  }
  return true;
}

bool ProcessLock::StillNames(const std::string& path) const {
  if (file_fd_ < 0) return true;
  return NamesHandle(path, HandleOf(file_fd_));
}

}  // namespace kalvenor::host
