// The host's files on POSIX systems: whatever the kind of a special file,
// every way the host opens a file refuses it at once, naming its kind, and
// none waits on a FIFO that has no reader or no writer.
#include "host/reference/system/files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <functional>
#include <string>

#include "tests/host/support/temp_dir.h"

namespace kalvenor::host {
namespace {

// A socket bound at path, for the life of the object.
class BoundSocket {
 public:
  explicit BoundSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~BoundSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

// Each way the host opens a file: the message of its refusal, or "" when
// it opened the file.
struct Opener {
  const char* name;
  std::function<std::string(const std::string& path)> open;
};

std::string OutputOpen(const std::string& path, OpenMode mode, bool restrict_mode) {
  OutputFile file;
  std::string error;
  return file.Open("calls file", path, mode, restrict_mode, &error) ? std::string() : error;
}

const Opener kOpeners[] = {
    {"append", [](const std::string& path) { return OutputOpen(path, OpenMode::kAppend, false); }},
    {"truncate", [](const std::string& path) { return OutputOpen(path, OpenMode::kTruncate, true); }},
    {"create",
     [](const std::string& path) {
       std::string error;
       return CreatePrivateFile("calls file", path, &error) ? std::string() : error;
     }},
    {"lock file",
     [](const std::string& path) {
       ProcessLock lock;
       bool busy = false;
       std::string error;
       return lock.Acquire(path, &busy, &error) ? std::string() : error;
     }},
    {"database lock",
     [](const std::string& path) {
       ProcessLock lock;
       bool busy = false;
       std::string error;
       return lock.AcquireFile("calls file", path, &busy, &error) ? std::string() : error;
     }},
    {"read",
     [](const std::string& path) {
       std::string why;
       std::FILE* file = OpenForReading(path, &why);
       if (file == nullptr) return why.empty() ? std::string("no cause") : why;
       std::fclose(file);
       return std::string();
     }},
};

TEST(FilesTest, EveryOpenRefusesWhatIsNotARegularFileAtOnceAndNamesIt) {
  testing::TempDir dir;
  const std::string fifo = dir.File("calls.fifo");
  const std::string socket = dir.File("calls.sock");
  const std::string folder = dir.File("calls.d");
  const std::string link = dir.File("link.csv");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  BoundSocket bound(socket);
  ASSERT_TRUE(bound.bound()) << std::strerror(errno);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << std::strerror(errno);
  ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0) << std::strerror(errno);
  struct Kind {
    std::string path;
    std::string refusal;
  };
  const Kind kinds[] = {
      // No reader and no writer: an open that blocked would hang here.
      {fifo, "it is a FIFO (named pipe), not a regular file"},
      {socket, "it is a socket, not a regular file"},
      {"/dev/null", "it is a character device, not a regular file"},
      {folder, "it is a directory, not a regular file"},
  };
  for (const Opener& opener : kOpeners) {
    const bool reads = std::string(opener.name) == "read";
    for (const Kind& kind : kinds) {
      const std::string error = opener.open(kind.path);
      EXPECT_NE(error.find(kind.refusal), std::string::npos) << opener.name << " " << kind.path << ": " << error;
      // The reader's cause goes into its caller's message.
      if (!reads) {
        EXPECT_NE(error.find(" " + kind.path + ": "), std::string::npos) << opener.name << ": " << error;
      }
    }
    // A link is followed only to read (a password file may be one), and
    // what it leads to is looked at then.
    EXPECT_NE(opener.open(link).find(reads ? "it is a FIFO (named pipe)" : "it is a symbolic link, not followed"),
              std::string::npos)
        << opener.name;
  }
  // They are what they were, and nothing was made beside or in them.
  struct stat info {};
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("")), std::filesystem::directory_iterator()), 4);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(FilesTest, NotRegularFileLooksWithoutOpeningAndLetsARegularOrMissingFilePass) {
  testing::TempDir dir;
  const std::string fifo = dir.File("log.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  testing::WriteFile(dir.File("calls.csv"), "kept");
  ASSERT_EQ(::symlink(dir.File("calls.csv").c_str(), dir.File("link.csv").c_str()), 0);
  EXPECT_EQ(NotRegularFile(fifo, false), "it is a FIFO (named pipe), not a regular file");
  EXPECT_EQ(NotRegularFile("/dev/null", true), "it is a character device, not a regular file");
  EXPECT_EQ(NotRegularFile(dir.File("calls.csv"), false), "");
  EXPECT_EQ(NotRegularFile(dir.File("absent.csv"), false), "");
  EXPECT_EQ(NotRegularFile(dir.File("link.csv"), false), "it is a symbolic link, not followed");
  EXPECT_EQ(NotRegularFile(dir.File("link.csv"), true), "");
}

TEST(FilesTest, ARegularFileStillOpensAsBeforeAndATruncatingOpenCutsItBack) {
  testing::TempDir dir;
  const std::string path = dir.File("trace.bin");
  testing::WriteFile(path, "old bytes");
  std::string error;
  {
    OutputFile file;
    ASSERT_TRUE(file.Open("trace file", path, OpenMode::kTruncate, true, &error)) << error;
    EXPECT_TRUE(file.is_regular());
    ASSERT_TRUE(file.Write("new", &error)) << error;
  }
  {
    // Written without O_NONBLOCK left on: a whole write.
    OutputFile file;
    ASSERT_TRUE(file.Open("trace file", path, OpenMode::kAppend, false, &error)) << error;
    ASSERT_TRUE(file.Write(std::string(1 << 20, 'x'), &error)) << error;
  }
  EXPECT_EQ(testing::ReadFile(path), "new" + std::string(1 << 20, 'x'));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
}

}  // namespace
}  // namespace kalvenor::host
