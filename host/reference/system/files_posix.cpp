// The POSIX side of host/reference/system/files.h.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/reference/system/files.h"

namespace kalvenor::host {
namespace {

// What stands at a path, when it is no regular file.
std::string KindRefusal(mode_t mode) {
  if (S_ISLNK(mode)) return "it is a symbolic link, not followed";
  const char* kind = S_ISFIFO(mode)  ? "a FIFO (named pipe)"
                     : S_ISSOCK(mode) ? "a socket"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISDIR(mode)  ? "a directory"
                                      : "a special file";
  return std::string("it is ") + kind + ", not a regular file";
}

int StatPath(const std::string& path, bool follow_link, struct stat* info) {
  return follow_link ? ::stat(path.c_str(), info) : ::lstat(path.c_str(), info);
}

// Opens the regular file at path (a link followed only when follow_link)
// without ever waiting on it: what stands there is looked at first, so that
// a FIFO or a device is not opened at all; the open itself does not block,
// so that one put there meanwhile opens at once or fails (a FIFO without a
// reader); and the open file is looked at again. O_TRUNC cuts the file back
// only after that. The descriptor, or -1 with *cause (the system's text or
// what stands there).
int OpenRegular(const std::string& path, int flags, bool follow_link, std::string* cause) {
  struct stat info {};
  if (StatPath(path, follow_link, &info) == 0 && !S_ISREG(info.st_mode)) {
    *cause = KindRefusal(info.st_mode);
    return -1;
  }
  const int open_flags =
      (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), open_flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error_number = errno;
    if (StatPath(path, follow_link, &info) == 0 && !S_ISREG(info.st_mode)) {
      *cause = KindRefusal(info.st_mode);
    } else {
      *cause = error_number == ELOOP && !follow_link ? KindRefusal(S_IFLNK) : SystemErrorText(error_number);
    }
    return -1;
  }
  const bool looked = ::fstat(fd, &info) == 0;
  if (!looked || !S_ISREG(info.st_mode)) {
    *cause = looked ? KindRefusal(info.st_mode) : SystemErrorText(errno);
    ::close(fd);
    return -1;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 ||
      ((flags & O_TRUNC) != 0 && ::ftruncate(fd, 0) != 0)) {
    *cause = SystemErrorText(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// A regular file opened as OpenRegular does, never through a link; -1 with
// "cannot open the WHAT PATH: cause" in *error.
int OpenNoFollow(const std::string& what, const std::string& path, int flags, std::string* error) {
  std::string cause;
  const int fd = OpenRegular(path, flags, false, &cause);
  if (fd < 0) *error = "cannot open the " + what + " " + path + ": " + cause;
  return fd;
}

}  // namespace

const char kTraceOptionHelp[] = "write the raw HTTP conversation to FILE (mode 0600)";

std::string SystemErrorText(int error_number) {
  char buffer[256];
  // The GNU form returns the text, which may or may not be in buffer.
  return ::strerror_r(error_number, buffer, sizeof buffer);
}

bool OutputFile::Open(const std::string& what, const std::string& path, OpenMode mode, bool restrict_mode,
                      std::string* error) {
  Close();
  const int flags = O_WRONLY | O_CREAT | (mode == OpenMode::kAppend ? O_APPEND : O_TRUNC);
  const int fd = OpenNoFollow(what, path, flags, error);
  if (fd < 0) return false;
  if (restrict_mode && ::fchmod(fd, 0600) != 0) {
    *error = "cannot restrict the " + what + " " + path + " to its owner: " + SystemErrorText(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  owned_ = true;
  regular_ = true;
  append_ = mode == OpenMode::kAppend;
  what_ = what;
  path_ = path;
  return true;
}

void OutputFile::UseStandardOutput() {
  Close();
  fd_ = STDOUT_FILENO;
  path_.clear();
  what_ = "calls file";
  // The shell may have sent it to a file.
  struct stat info {};
  regular_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
}

void OutputFile::UseStandardError() {
  Close();
  fd_ = STDERR_FILENO;
  path_.clear();
  what_ = "log";
}

void OutputFile::Close() {
  if (fd_ >= 0 && owned_) ::close(fd_);
  fd_ = -1;
  owned_ = false;
  regular_ = false;
}

bool OutputFile::WriteOnce(std::string_view bytes, size_t* written, std::string* error) {
  const ssize_t count = ::write(fd_, bytes.data(), bytes.size());
  if (count < 0 && errno == EINTR) {
    *written = 0;
    return true;
  }
  if (count <= 0) {
    if (count == 0) errno = ENOSPC;
    *error = Failure("write");
    return false;
  }
  *written = static_cast<size_t>(count);
  return true;
}

bool OutputFile::Sync(std::string* error) {
  if (fd_ < 0 || !regular_) return true;
  if (::fsync(fd_) == 0) return true;
  *error = Failure("sync");
  return false;
}

int64_t OutputFile::Size() const {
  struct stat info {};
  if (fd_ < 0 || !regular_ || ::fstat(fd_, &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

bool OutputFile::Truncate(int64_t size, std::string* error) {
  if (fd_ >= 0 && regular_ && ::ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
  *error = Failure("cut back");
  return false;
}

int64_t OutputFile::ReadAt(int64_t offset, char* buffer, size_t capacity) const {
  if (fd_ < 0 || !regular_) return -1;
  // The file was opened for writing only; read through a second descriptor.
  std::string ignored;
  const int fd = OpenRegular(path_, O_RDONLY, false, &ignored);
  if (fd < 0) return -1;
  ssize_t got = -1;
  do {
    got = ::pread(fd, buffer, capacity, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  return got;
}

bool CreatePrivateFile(const std::string& what, const std::string& path, std::string* error) {
  const int fd = OpenNoFollow(what, path, O_WRONLY | O_CREAT, error);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::FILE* OpenForReading(const std::string& path, std::string* why) {
  const int fd = OpenRegular(path, O_RDONLY, true, why);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    *why = SystemErrorText(errno);
    ::close(fd);
  }
  return file;
}

std::string NotRegularFile(const std::string& path, bool follow_link) {
  struct stat info {};
  if (StatPath(path, follow_link, &info) != 0 || S_ISREG(info.st_mode)) return std::string();
  return KindRefusal(info.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::string CanonicalFilePath(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return path;
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string canonical = real;
  std::free(real);
  if (canonical.back() != '/') canonical.push_back('/');
  return canonical + name;
}

bool SameFile(const std::string& path, const OutputFile& file) {
  if (file.path().empty() || file.descriptor() < 0) return true;
  struct stat open_file {};
  struct stat named {};
  if (::fstat(file.descriptor(), &open_file) != 0) return true;
  if (::lstat(path.c_str(), &named) != 0) return false;
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

ProcessLock::~ProcessLock() {
  if (fd_ >= 0) ::close(fd_);
  if (file_fd_ >= 0) ::close(file_fd_);
}

bool ProcessLock::Acquire(const std::string& lock_path, bool* busy, std::string* error) {
  *busy = false;
  const int fd = OpenNoFollow("lock file", lock_path, O_RDWR | O_CREAT, error);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int cause = errno;
    std::string holder;
    char buffer[32] = {};
    const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
    for (ssize_t i = 0; i < got && buffer[i] >= '0' && buffer[i] <= '9'; ++i) holder.push_back(buffer[i]);
    ::close(fd);
    if (cause == EWOULDBLOCK) {
      *busy = true;
      *error = "another kalvenor-host" + (holder.empty() ? std::string() : " (process " + holder + ")") +
               " holds the lock file " + lock_path;
    } else {
      *error = "cannot lock " + lock_path + ": " + SystemErrorText(cause);
    }
    return false;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    // The lock holds without the process id; only the message loses it.
  }
  fd_ = fd;
  return true;
}

bool ProcessLock::AcquireFile(const std::string& what, const std::string& path, bool* busy, std::string* error) {
  *busy = false;
  const int fd = OpenNoFollow(what, path, O_RDWR | O_CREAT, error);
  if (fd < 0) return false;
  // SQLite locks bytes near 1 GiB; this byte lies far past them. An OFD lock
  // belongs to this open file, so SQLite closing its own descriptors does
  // not drop it, and closing this one (only before SQLite opens the file or
  // at the end) drops none of SQLite's.
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(1) << 62;
  range.l_len = 1;
  int rc = -1;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &range);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int cause = errno;
    ::close(fd);
    if (cause == EAGAIN || cause == EACCES) {
      *busy = true;
      *error = "another kalvenor-host holds the " + what + " file " + path + " (under this or another name)";
    } else {
      *error = "cannot lock " + path + ": " + SystemErrorText(cause);
    }
    return false;
  }
  file_fd_ = fd;
  return true;
}

bool ProcessLock::StillNames(const std::string& path) const {
  if (file_fd_ < 0) return true;
  struct stat open_file {};
  struct stat named {};
  if (::fstat(file_fd_, &open_file) != 0) return true;
  if (::lstat(path.c_str(), &named) != 0) return false;
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace kalvenor::host
