// What the Windows files of the host share: the private access list (the
// current user and SYSTEM), opening without following a reparse point, the
// C runtime descriptor of a handle, and whether a name still names an open
// file.
#ifndef KALVENOR_HOST_SYSTEM_FILE_HANDLES_WINDOWS_H_
#define KALVENOR_HOST_SYSTEM_FILE_HANDLES_WINDOWS_H_

#include <windows.h>

#include <string>

namespace kalvenor::host {

// Files are shared for reading, writing and deleting, so that a reader can
// follow the log and a second descriptor can read back the calls file.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The protected access list for the current user and SYSTEM, made once; null
// when it could not be made.
PACL PrivateAcl();

// "cannot open the WHAT PATH: cause".
std::string OpenFailure(const std::string& what, const std::string& path, const std::string& cause);

// Opens or creates the regular file at path without following a reparse
// point; a device's name, a directory and an open handle of anything but a
// disk file are refused (NotRegularFile, HandleKindProblem). A file it
// creates gets the private access list. INVALID_HANDLE_VALUE with a message
// on failure. created (if given) tells whether the file is new.
HANDLE OpenNoFollow(const std::string& what, const std::string& path, DWORD access, DWORD disposition,
                    std::string* error, bool* created = nullptr);

// Why the open handle is no regular file (a character device such as CON or
// NUL, a pipe), or empty for a disk file.
std::string HandleKindProblem(HANDLE handle);

// A C runtime descriptor that owns the handle, or -1 (the handle is then
// closed).
int Descriptor(HANDLE handle, int flags);

HANDLE HandleOf(int fd);

bool IsDisk(int fd);

// Whether path names the file open under handle (same volume and file id).
bool NamesHandle(const std::string& path, HANDLE handle);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SYSTEM_FILE_HANDLES_WINDOWS_H_
