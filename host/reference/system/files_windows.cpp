// The Windows side of host/reference/system/files.h. Files are opened with CreateFile and
// written through a C runtime descriptor made from the handle, so that the
// shared class keeps one kind of descriptor.
//
// Windows' form of mode 0600: a file the host creates gets a protected
// access list that grants access to the user who runs the host and to
// SYSTEM only (no inherited entries, so not Users or Everyone); an
// existing file keeps its access list unless restrict_mode asks for the
// same list. A reparse point (a symbolic link or a junction) is opened as
// itself, found and refused, never followed. Files are shared for reading,
// writing and deleting, so that a reader can follow the log and a second
// descriptor can read back the calls file.
#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "host/reference/system/files.h"
#include "host/reference/system/file_handles_windows.h"
#include "host/reference/system/file_names.h"
#include "host/reference/system/utf16_windows.h"
#include "host/reference/system/windows_error.h"

namespace kalvenor::host {

const char kTraceOptionHelp[] = "write the raw HTTP conversation to FILE (readable by you and SYSTEM only)";

std::string SystemErrorText(int error_number) { return std::strerror(error_number); }

bool OutputFile::Open(const std::string& what, const std::string& path, OpenMode mode, bool restrict_mode,
                      std::string* error) {
  Close();
  DWORD access = GENERIC_WRITE;
  if (restrict_mode) access |= WRITE_DAC | READ_CONTROL;
  bool created = false;
  HANDLE handle = OpenNoFollow(what, path, access, OPEN_ALWAYS, error, &created);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool disk = ::GetFileType(handle) == FILE_TYPE_DISK;
  // Cut back only now, after the check: never the target of a link.
  if (mode == OpenMode::kTruncate && disk && !::SetEndOfFile(handle)) {
    *error = OpenFailure(what, path, WindowsErrorText(::GetLastError()));
    ::CloseHandle(handle);
    return false;
  }
  // A new file has the private list from its creation, as every other file
  // of the host; only an existing one is given it afterwards.
  if (restrict_mode && disk && !created) {
    const DWORD rc = ::SetSecurityInfo(handle, SE_FILE_OBJECT,
                                       DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, PrivateAcl(), nullptr);
    if (rc != ERROR_SUCCESS) {
      *error = "cannot restrict the " + what + " " + path + " to its owner: " + WindowsErrorText(rc);
      ::CloseHandle(handle);
      return false;
    }
  }
  const int fd = Descriptor(handle, _O_BINARY | (mode == OpenMode::kAppend ? _O_APPEND : 0));
  if (fd < 0) {
    *error = OpenFailure(what, path, SystemErrorText(errno));
    return false;
  }
  fd_ = fd;
  owned_ = true;
  regular_ = disk;
  append_ = mode == OpenMode::kAppend;
  what_ = what;
  path_ = path;
  return true;
}

void OutputFile::UseStandardOutput() {
  Close();
  fd_ = 1;
  // The rows carry their own CR LF: no text-mode translation.
  ::_setmode(fd_, _O_BINARY);
  path_.clear();
  what_ = "calls file";
  regular_ = IsDisk(fd_);
}

void OutputFile::UseStandardError() {
  Close();
  fd_ = 2;
  ::_setmode(fd_, _O_BINARY);
  path_.clear();
  what_ = "log";
}

void OutputFile::Close() {
  if (fd_ >= 0 && owned_) ::_close(fd_);
  fd_ = -1;
  owned_ = false;
  regular_ = false;
}

// WriteFile itself, not the C runtime's _write: its GetLastError is the
// cause (a full disk is error 112, where _write's errno may say another).
bool OutputFile::WriteOnce(std::string_view bytes, size_t* written, std::string* error) {
  HANDLE handle = HandleOf(fd_);
  if (append_ && regular_) {
    LARGE_INTEGER none{};
    if (!::SetFilePointerEx(handle, none, nullptr, FILE_END)) {
      *error = WriteFailure(::GetLastError());
      return false;
    }
  }
  const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
  DWORD count = 0;
  if (!::WriteFile(handle, bytes.data(), chunk, &count, nullptr)) {
    *error = WriteFailure(::GetLastError());
    return false;
  }
  if (count == 0) {
    *error = WriteFailure(ERROR_DISK_FULL);
    return false;
  }
  *written = static_cast<size_t>(count);
  return true;
}

std::string OutputFile::WriteFailure(unsigned long code) const {
  return "cannot write the " + what_ + " " + Name() + ": " + WindowsErrorText(code);
}

bool OutputFile::Sync(std::string* error) {
  if (fd_ < 0 || !regular_) return true;
  if (::FlushFileBuffers(HandleOf(fd_))) return true;
  *error = "cannot sync the " + what_ + " " + Name() + ": " + WindowsErrorText(::GetLastError());
  return false;
}

int64_t OutputFile::Size() const {
  if (fd_ < 0 || !regular_) return -1;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(HandleOf(fd_), &size)) return -1;
  return static_cast<int64_t>(size.QuadPart);
}

bool OutputFile::Truncate(int64_t size, std::string* error) {
  if (fd_ >= 0 && regular_) {
    // The descriptor's own position moves too; appending writes go to the
    // end anyway, and a truncated file is written from the new end.
    if (::_lseeki64(fd_, size, SEEK_SET) == size && ::SetEndOfFile(HandleOf(fd_))) return true;
    errno = EIO;
  } else {
    errno = EINVAL;
  }
  *error = Failure("cut back");
  return false;
}

int64_t OutputFile::ReadAt(int64_t offset, char* buffer, size_t capacity) const {
  if (fd_ < 0 || !regular_ || path_.empty()) return -1;
  // The file was opened for writing only; read through a second handle.
  HANDLE handle = ::CreateFileW(Widen(path_).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD got = 0;
  const DWORD want = capacity > 0x40000000u ? 0x40000000u : static_cast<DWORD>(capacity);
  const BOOL ok = ::ReadFile(handle, buffer, want, &got, &at);
  const DWORD cause = ::GetLastError();
  ::CloseHandle(handle);
  if (!ok) return cause == ERROR_HANDLE_EOF ? 0 : -1;
  return static_cast<int64_t>(got);
}

bool CreatePrivateFile(const std::string& what, const std::string& path, std::string* error) {
  HANDLE handle = OpenNoFollow(what, path, GENERIC_WRITE, OPEN_ALWAYS, error);
  if (handle == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(handle);
  return true;
}

std::FILE* OpenForReading(const std::string& path, std::string* why) {
  *why = NotRegularFile(path, true);
  if (!why->empty()) return nullptr;
  HANDLE handle = ::CreateFileW(Widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *why = WindowsErrorText(::GetLastError());
    return nullptr;
  }
  *why = HandleKindProblem(handle);
  if (!why->empty()) {
    ::CloseHandle(handle);
    return nullptr;
  }
  const int fd = Descriptor(handle, _O_RDONLY | _O_BINARY);
  std::FILE* file = fd < 0 ? nullptr : ::_fdopen(fd, "rb");
  if (file == nullptr) {
    *why = SystemErrorText(errno);
    if (fd >= 0) ::_close(fd);
  }
  return file;
}

std::string NotRegularFile(const std::string& path, bool follow_link) {
  const std::string problem = WindowsNameProblem(path);
  if (!problem.empty()) return "it " + problem;
  const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::string();
  if (!follow_link && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "it is a symbolic link, not followed";
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "it is a directory, not a regular file";
  return std::string();
}

bool PathExists(const std::string& path) {
  return ::GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RemoveFile(const std::string& path) { return ::DeleteFileW(Widen(path).c_str()) != 0; }

// The folder's final path (junctions and links resolved) from a handle of
// it, without the "\\?\" that GetFinalPathNameByHandle puts in front; the
// whole then in capitals as NTFS compares names (the invariant locale's
// simple upper case).
std::string CanonicalFilePath(const std::string& path) {
  const std::wstring wide = Widen(path);
  const DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  wchar_t* name = nullptr;
  const DWORD got = ::GetFullPathNameW(wide.c_str(), length, full.data(), &name);
  if (got == 0 || got >= length || name == nullptr) return path;
  const std::wstring file_name = name;
  full.resize(static_cast<size_t>(name - full.data()));
  HANDLE folder =
      ::CreateFileW(full.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return path;
  std::wstring real(MAX_PATH, L'\0');
  DWORD real_length = ::GetFinalPathNameByHandleW(folder, real.data(), static_cast<DWORD>(real.size()), 0);
  if (real_length >= real.size()) {
    real.resize(real_length + 1);
    real_length = ::GetFinalPathNameByHandleW(folder, real.data(), static_cast<DWORD>(real.size()), 0);
  }
  ::CloseHandle(folder);
  if (real_length == 0 || real_length >= real.size()) return path;
  real.resize(real_length);
  if (real.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    real = L"\\\\" + real.substr(8);
  } else if (real.rfind(L"\\\\?\\", 0) == 0) {
    real = real.substr(4);
  }
  if (real.empty() || real.back() != L'\\') real.push_back(L'\\');
  real += file_name;
  std::wstring upper(real.size(), L'\0');
  const int mapped =
      ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, real.c_str(), static_cast<int>(real.size()), upper.data(),
                      static_cast<int>(upper.size()), nullptr, nullptr, 0);
  return Narrow(mapped > 0 ? std::wstring_view(upper.data(), static_cast<size_t>(mapped)) : std::wstring_view(real));
}

bool SameFile(const std::string& path, const OutputFile& file) {
  if (file.path().empty() || !IsDisk(file.descriptor())) return true;
  return NamesHandle(path, HandleOf(file.descriptor()));
}

}  // namespace kalvenor::host
