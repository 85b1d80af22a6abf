#include "host/reference/system/file_handles_windows.h"

#include <fcntl.h>
#include <io.h>

#include <vector>

#include "host/reference/system/files.h"
#include "host/reference/system/utf16_windows.h"
#include "host/reference/system/windows_error.h"

namespace kalvenor::host {
namespace {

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

}  // namespace

PACL PrivateAcl() { return Private().acl(); }

std::string OpenFailure(const std::string& what, const std::string& path, const std::string& cause) {
  return "cannot open the " + what + " " + path + ": " + cause;
}

HANDLE OpenNoFollow(const std::string& what, const std::string& path, DWORD access, DWORD disposition,
                    std::string* error, bool* created) {
  if (!Private().ok()) {
    *error = OpenFailure(what, path, "cannot make the access list for the current user");
    return INVALID_HANDLE_VALUE;
  }
  // A device's name is never opened: a serial port may wait without end.
  if (const std::string refusal = NotRegularFile(path, false); !refusal.empty()) {
    *error = OpenFailure(what, path, refusal);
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
  std::string refusal = HandleKindProblem(handle);
  if (refusal.empty() && ::GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    refusal = "it is a symbolic link, not followed";
  }
  if (!refusal.empty()) {
    ::CloseHandle(handle);
    *error = OpenFailure(what, path, refusal);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

std::string HandleKindProblem(HANDLE handle) {
  switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return std::string();
    case FILE_TYPE_CHAR:
      return "it is a character device, not a regular file";
    case FILE_TYPE_PIPE:
      return "it is a pipe, not a regular file";
    default:
      return "it is a special file, not a regular file";
  }
}

int Descriptor(HANDLE handle, int flags) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

bool IsDisk(int fd) { return fd >= 0 && ::GetFileType(HandleOf(fd)) == FILE_TYPE_DISK; }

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

}  // namespace kalvenor::host
