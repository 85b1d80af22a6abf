// The host's files, behind one small seam so that a build for another system
// only needs another files_*.cpp: output files that are created with mode
// 0600 and never opened through a symbolic link, whole writes with their
// cause on failure, fsync, cutting a file back, and the lock that keeps a
// second host off a database. Every file the host opens is a regular file:
// a FIFO, a socket, a device or a directory (on Windows also a device's
// name) is refused, and no open waits on one (POSIX: opened without
// blocking, its kind checked before and after).
#ifndef KALVENOR_HOST_FILES_H_
#define KALVENOR_HOST_FILES_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kalvenor::host {

enum class OpenMode { kAppend, kTruncate };

// A file the host writes. Errors name the file and the system's cause, e.g.
// "cannot write the calls file /var/lib/x.csv: No space left on device".
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // what names the file in messages ("log file", "calls file", ...). A new
  // file is created with mode 0600; an existing one keeps its mode unless
  // restrict_mode is set. A symbolic link or anything but a regular file
  // (NotRegularFile) is refused. False with a message.
  bool Open(const std::string& what, const std::string& path, OpenMode mode, bool restrict_mode,
            std::string* error);
  // Writes to the process's standard output or standard error instead.
  void UseStandardOutput();
  void UseStandardError();
  void Close();
  // Takes over the other's file (which is left closed), closing its own.
  void TakeFrom(OutputFile& other);

  bool is_open() const { return fd_ >= 0; }
  bool is_regular() const { return regular_; }
  const std::string& path() const { return path_; }
  // The path, or "(standard output)" / "(standard error)".
  std::string Name() const;

  // Writes all bytes, retrying short writes; false with a message when the
  // system refuses (then some of the bytes may have been written).
  bool Write(std::string_view bytes, std::string* error);
  // fsync for a regular file; nothing for a pipe or a terminal.
  bool Sync(std::string* error);
  // The current size of a regular file (-1 when unknown).
  int64_t Size() const;
  // Cuts a regular file back to size bytes.
  bool Truncate(int64_t size, std::string* error);
  // Reads up to capacity bytes at offset; the count read, or -1.
  int64_t ReadAt(int64_t offset, char* buffer, size_t capacity) const;
  // The descriptor, -1 when closed (for SameFile).
  int descriptor() const { return fd_; }

 private:
  std::string Failure(const char* verb) const;
  // One write of the system (files_posix.cpp, files_windows.cpp): *written
  // bytes of the front of bytes, 0 after an interruption; false with a
  // message when it failed or wrote nothing (a full disk).
  bool WriteOnce(std::string_view bytes, size_t* written, std::string* error);
#ifdef _WIN32
  std::string WriteFailure(unsigned long code) const;  // with the system's text for code
#endif

  int fd_ = -1;
  bool owned_ = false;
  bool regular_ = false;
  bool append_ = false;  // every write goes to the end
  std::string what_;
  std::string path_;
};

// Creates the file with mode 0600 when it does not exist, without following
// a symbolic link; an existing file is left as it is. False with a message.
bool CreatePrivateFile(const std::string& what, const std::string& path, std::string* error);

// Opens the regular file at path (a symbolic link followed) for reading
// bytes, or null with the cause in *why (the system's text, or what
// NotRegularFile says).
std::FILE* OpenForReading(const std::string& path, std::string* why);

// Why the host does not take path as one of its files, looked at without
// opening it: "it is a FIFO (named pipe), not a regular file", or a socket,
// a character or a block device, a directory; "it is a symbolic link, not
// followed" unless follow_link; on Windows also a device's name or a name
// that ends in a dot or a blank (WindowsNameProblem). Empty for a regular
// file and when nothing stands at path yet.
std::string NotRegularFile(const std::string& path, bool follow_link);

// Whether something (a file, a folder, a link) stands at path; a link is not
// followed.
bool PathExists(const std::string& path);

// Removes the file at path (a link itself, never its target); false when
// it could not be removed.
bool RemoveFile(const std::string& path);

// Whether path still names the file that file holds open: the same device
// and inode (on Windows the same volume and file id). False when the file
// was deleted, renamed away or replaced; true for standard output and
// standard error, which have no name.
bool SameFile(const std::string& path, const OutputFile& file);

// The name under which every spelling of path names one file: the real
// path of its folder (links and "." and ".." resolved) and its own name;
// on Windows the full path, in capitals as the file system compares names.
// path as given when its folder cannot be resolved. The file itself need
// not exist, and a link in its own name is not followed.
std::string CanonicalFilePath(const std::string& path);

// Appends "WHAT PATH" (after ", " when moved holds some already) when file
// is open under a path that no longer names it (SameFile).
void NoteIfMoved(const OutputFile& file, const char* what, std::string* moved);

// An exclusive lock on a lock file beside the database and one on the
// database file itself, held until the object goes or the process ends (the
// system drops them then, also after kill -9). The lock file holds the
// process id of the holder; the lock on the file itself keeps out a host
// that names the same file under another name (a hard link).
class ProcessLock {
 public:
  ProcessLock() = default;
  ~ProcessLock();
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  // False with a message when another process holds the lock (busy is set
  // then) or the lock file cannot be made.
  bool Acquire(const std::string& lock_path, bool* busy, std::string* error);
  // Locks the file at path itself (created with mode 0600 when missing, a
  // symbolic link refused): one byte far past any that SQLite reads, writes
  // or locks, with a lock of the open file (Linux: an OFD lock, which
  // SQLite's own record locks neither drop nor meet). The file stays open
  // until the object goes. False with a message; busy as for Acquire.
  bool AcquireFile(const std::string& what, const std::string& path, bool* busy, std::string* error);
  // Whether path still names the file AcquireFile locked: the same device
  // and inode (Windows: volume and file id); false once it was deleted,
  // renamed away or replaced. Only looks at the name, never opens the file
  // through it on POSIX systems (closing a descriptor of the database would
  // drop SQLite's locks).
  bool StillNames(const std::string& path) const;

 private:
  int fd_ = -1;
  int file_fd_ = -1;
};

// The help text of --trace, which says how this system keeps the file private.
extern const char kTraceOptionHelp[];

// The system's text for an error number.
std::string SystemErrorText(int error_number);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_FILES_H_
