// Writes that fail, for files the host opened: the host opens regular files
// only (no /dev/full), so the failure is put under a file it holds open, or
// given to every file of the process.
#ifndef KALVENOR_TESTS_HOST_FAILING_WRITES_H_
#define KALVENOR_TESTS_HOST_FAILING_WRITES_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

namespace kalvenor::host::testing {

// The open file behind fd (the file at path) becomes the same file opened
// for reading only: every later write fails (EBADF, "Bad file
// descriptor"), as when a disk fails under a file the host holds open,
// while the file still stands under its name. Whether that worked.
inline bool MakeWritesFail(int fd, const std::string& path) {
  const int read_only = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (read_only < 0) return false;
  const bool moved = ::dup2(read_only, fd) == fd;
  ::close(read_only);
  return moved;
}

// While it lives, no file of this process can grow (RLIMIT_FSIZE 0, and
// SIGXFSZ ignored): a write that would make a regular file longer fails
// with EFBIG ("File too large").
class NoFileGrowth {
 public:
  NoFileGrowth() {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    saved_signal_ = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit none{0, saved_.rlim_max};
    ok_ = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
  }
  ~NoFileGrowth() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, saved_signal_);
  }
  NoFileGrowth(const NoFileGrowth&) = delete;
  NoFileGrowth& operator=(const NoFileGrowth&) = delete;

  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  sighandler_t saved_signal_ = SIG_DFL;
  bool ok_ = false;
};

}  // namespace kalvenor::host::testing

#endif  // KALVENOR_TESTS_HOST_FAILING_WRITES_H_
