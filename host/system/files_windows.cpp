// The Windows side of host/system/files.h. Files are opened with CreateFile and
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

#include "host/system/files.h"
#include "host/system/utf16_windows.h"
#include "host/system/windows_error.h"

namespace kalvenor::host {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The protected access list for the current user and SYSTEM.
class PrivateAccess {
 public:
  PrivateAccess() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    const bool got = size > 0 && ::GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    ::CloseHandle(token);
    if (!got) return;
    PSID user = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (!::AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system_)) return;
    const DWORD acl_size = sizeof(ACL) + 2 * sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(user) + ::GetLengthSid(system_);
    acl_.resize(acl_size);
    PACL acl = reinterpret_cast<PACL>(acl_.data());
    if (!::InitializeAcl(acl, acl_size, ACL_REVISION) ||
        !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) ||
        !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, system_) ||
        !::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      return;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    ok_ = true;
  }
  ~PrivateAccess() {
    if (system_ != nullptr) ::FreeSid(system_);
  }
  PrivateAccess(const PrivateAccess&) = delete;
  PrivateAccess& operator=(const PrivateAccess&) = delete;

  bool ok() const { return ok_; }
  SECURITY_ATTRIBUTES* attributes() { return ok_ ? &attributes_ : nullptr; }
  PACL acl() { return reinterpret_cast<PACL>(acl_.data()); }

 private:
  bool ok_ = false;
  std::vector<unsigned char> user_;
  std::vector<unsigned char> acl_;
  PSID system_ = nullptr;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

PrivateAccess& Private() {
  static PrivateAccess access;
  return access;
}

std::string OpenFailure(const std::string& what, const std::string& path, const std::string& cause) {
  return "cannot open the " + what + " " + path + ": " + cause;
}

// Opens or creates path without following a reparse point; a file it
// creates gets the private access list. INVALID_HANDLE_VALUE with a message
// on failure. created (if given) tells whether the file is new.
HANDLE OpenNoFollow(const std::string& what, const std::string& path, DWORD access, DWORD disposition,
                    std::string* error, bool* created = nullptr) {
  if (!Private().ok()) {
    *error = OpenFailure(what, path, "cannot make the access list for the current user");
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = ::CreateFileW(Widen(path).c_str(), access, kShareAll, Private().attributes(), disposition,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = OpenFailure(what, path, WindowsErrorText(::GetLastError()));
    return INVALID_HANDLE_VALUE;
  }
  if (created != nullptr) *created = ::GetLastError() != ERROR_ALREADY_EXISTS;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::CloseHandle(handle);
    *error = OpenFailure(what, path, "it is a symbolic link, not followed");
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// A C runtime descriptor that owns the handle, or -1 (the handle is then closed).
int Descriptor(HANDLE handle, int flags) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

bool IsDisk(int fd) { return fd >= 0 && ::GetFileType(HandleOf(fd)) == FILE_TYPE_DISK; }

}  // namespace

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
                                       nullptr, Private().acl(), nullptr);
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

std::FILE* OpenForReading(const std::string& path) { return ::_wfopen(Widen(path).c_str(), L"rb"); }

bool PathExists(const std::string& path) {
  return ::GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RemoveFile(const std::string& path) { return ::DeleteFileW(Widen(path).c_str()) != 0; }

namespace {

// Whether path names the file open under handle (same volume and file id).
bool NamesHandle(const std::string& path, HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION open_file{};
  if (!::GetFileInformationByHandle(handle, &open_file)) return true;
  HANDLE named = ::CreateFileW(Widen(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION named_info{};
  const bool got = ::GetFileInformationByHandle(named, &named_info) != 0;
  ::CloseHandle(named);
  return got && open_file.dwVolumeSerialNumber == named_info.dwVolumeSerialNumber &&
         open_file.nFileIndexHigh == named_info.nFileIndexHigh && open_file.nFileIndexLow == named_info.nFileIndexLow;
}

}  // namespace

bool SameFile(const std::string& path, const OutputFile& file) {
  if (file.path().empty() || !IsDisk(file.descriptor())) return true;
  return NamesHandle(path, HandleOf(file.descriptor()));
}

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
