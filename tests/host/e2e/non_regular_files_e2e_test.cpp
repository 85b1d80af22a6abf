// Paths that name no regular file, given to the host's file options: each
// is refused at start with the set-up status and what it is, at once (the
// host never opens a FIFO that has no reader, nor waits on one), and
// leaves nothing beside it. And paths of other bytes than UTF-8 reach the
// log as UTF-8.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "tests/host/e2e/e2e_fixture.h"

namespace kalvenor::host {
namespace {

// The names in a folder.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

TEST_F(HostEndToEnd, AFileOptionThatNamesNoRegularFileIsRefusedAtOnceWithWhatItIs) {
  const std::string kinds = F("kinds");
  ASSERT_EQ(::mkdir(kinds.c_str(), 0700), 0);
  const std::string fifo = kinds + "/pipe";
  const std::string socket_path = kinds + "/sock";
  const std::string folder = kinds + "/folder";
  const std::string journal_fifo = kinds + "/calls.db-journal";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  ASSERT_EQ(::mkfifo(journal_fifo.c_str(), 0600), 0) << std::strerror(errno);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  const std::set<std::string> made = Names(kinds);

  const std::string kFifo = ": it is a FIFO (named pipe), not a regular file";
  const std::string kSocket = ": it is a socket, not a regular file";
  const std::string kDevice = ": it is a character device, not a regular file";
  const std::string kFolder = ": it is a directory, not a regular file";
  struct Case {
    std::string option;
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"--calls", fifo, "cannot open the calls file " + fifo + kFifo},
      {"--log", fifo, "cannot open the log file " + fifo + kFifo},
      {"--db", fifo, "cannot open the database " + fifo + kFifo},
      {"--trace", fifo, "cannot open the trace file " + fifo + kFifo},
      {"--metrics", fifo, "cannot open the metrics file " + fifo + kFifo},
      {"--password-file", fifo, "cannot read the password file " + fifo + kFifo},
      {"--calls", socket_path, "cannot open the calls file " + socket_path + kSocket},
      {"--db", socket_path, "cannot open the database " + socket_path + kSocket},
      {"--db", "/dev/null", "cannot open the database /dev/null" + kDevice},
      {"--log", "/dev/null", "cannot open the log file /dev/null" + kDevice},
      {"--calls", "/dev/zero", "cannot open the calls file /dev/zero" + kDevice},
      {"--db", folder, "cannot open the database " + folder + kFolder},
      {"--calls", folder, "cannot open the calls file " + folder + kFolder},
      {"--log", folder, "cannot open the log file " + folder + kFolder},
      {"--password-file", folder, "cannot read the password file " + folder + kFolder},
      // SQLite would open its journal beside the file.
      {"--db", kinds + "/calls.db",
       "cannot open the database " + kinds + "/calls.db: its file " + journal_fifo + kFifo},
  };
  const ClosedPort closed;
  for (const Case& c : cases) {
    auto host = StartHost({"--server", "127.0.0.1", "--port", std::to_string(closed.port()), "--once", c.option,
                           c.path});
    // The bound is the host's exit: a host that waited on the FIFO would
    // not give one.
    EXPECT_EQ(host->Wait(milliseconds(30000)), 2) << c.option << " " << c.path;
    EXPECT_NE(ReadFile(F("host.err")).find("kalvenor-host: " + c.message + "\n"), std::string::npos)
        << c.option << " " << c.path << ": " << ReadFile(F("host.err"));
    EXPECT_EQ(Names(kinds), made) << c.option << " " << c.path << " left a file";
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << c.option;
  }
  ::close(listener);
  struct stat info {};
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(HostEndToEnd, APathOfOtherBytesThanUtf8ReachesTheLogEscaped) {
  // "računi" in code page 1250: č is the byte E8, which UTF-8 does not
  // decode there.
  const std::string folder = F("ra\xE8uni");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string shown_folder = F("ra\\xE8uni");
  const ClosedPort closed;
  EXPECT_EQ(RunHost({"--server", "127.0.0.1", "--port", std::to_string(closed.port()), "--interval", "0", "--once", "--log",
                     folder + "/host.log", "--calls", folder + "/calls.csv"}),
            1);
  const std::string log = ReadFile(folder + "/host.log");
  EXPECT_NE(log.find(", log " + shown_folder + "/host.log, calls file " + shown_folder + "/calls.csv, "),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find('\xE8'), std::string::npos) << log;
  // A refusal on standard error, the log of a host without --log, too.
  EXPECT_EQ(RunHost({"--server", "127.0.0.1", "--once", "--trace", folder + "/absent/host.trace"}), 2);
  const std::string err = ReadFile(F("host.err"));
  EXPECT_NE(err.find("cannot open the trace file " + shown_folder + "/absent/host.trace: "), std::string::npos)
      << err;
  EXPECT_EQ(err.find('\xE8'), std::string::npos) << err;
}

}  // namespace
}  // namespace kalvenor::host
