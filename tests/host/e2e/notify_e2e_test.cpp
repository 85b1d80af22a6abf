// The host under a service manager's notify protocol: a datagram socket of
// the test stands in for systemd's (NOTIFY_SOCKET), and WATCHDOG_USEC asks
// for the watchdog. The messages, their order, the watchdog while the
// server stalls, and its silence while the host is stuck in a write.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "tests/host/e2e/e2e_fixture.h"

namespace kalvenor::host {
namespace {

// 400 ms: the host pings at most every 100 ms.
constexpr const char* kWatchdogUsec = "WATCHDOG_USEC=400000";

// The receiving end of NOTIFY_SOCKET. A thread reads every datagram as it
// comes, so the host never waits on a full queue, and wakes whoever waits
// for one.
class NotifySocket {
 public:
  using Check = std::function<bool(const std::vector<std::string>&)>;

  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (bound_) reader_ = std::thread([this] { Read(); });
  }
  ~NotifySocket() {
    done_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }

  bool bound() const { return bound_; }

  // Every message so far; under the lock nothing is half read, and with
  // the queue empty it holds every message the host has sent.
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    ReceiveQueued();
    return messages_;
  }

  // Waits up to the limit until the messages so far pass the check;
  // whether they did.
  bool WaitUntil(const Check& check, milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(mutex_);
    ReceiveQueued();
    while (!check(messages_)) {
      if (received_.wait_until(lock, end) == std::cv_status::timeout) {
        ReceiveQueued();
        return check(messages_);
      }
      ReceiveQueued();
    }
    return true;
  }

  // Waits up to the limit until count messages equal to text have come
  // after the first `after` messages.
  bool WaitFor(const std::string& text, size_t count, size_t after, milliseconds limit) {
    return WaitUntil(
        [&](const std::vector<std::string>& all) {
          size_t seen = 0;
          for (size_t i = after; i < all.size(); ++i) seen += all[i] == text ? 1 : 0;
          return seen >= count;
        },
        limit);
  }

  std::string Env() const { return "NOTIFY_SOCKET=" + path_; }

 private:
  void Read() {
    while (!done_) {
      pollfd ready{};
      ready.fd = fd_;
      ready.events = POLLIN;
      if (::poll(&ready, 1, 20) <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      ReceiveQueued();
    }
  }

  // Under the lock.
  void ReceiveQueued() {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got < 0) return;
      messages_.emplace_back(buffer, static_cast<size_t>(got));
      received_.notify_all();
    }
  }

  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::condition_variable received_;
  std::vector<std::string> messages_;
  std::thread reader_;
};

// The host's summary lines of the log, without their stamps.
std::vector<std::string> SummaryLines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find("kalvenor-host: poll ");
    if (at != std::string::npos) lines.push_back(line.substr(at));
  }
  return lines;
}

size_t IndexOf(const std::vector<std::string>& messages, const std::string& text, size_t from = 0) {
  for (size_t i = from; i < messages.size(); ++i) {
    if (messages[i] == text) return i;
  }
  return messages.size();
}

size_t CountOf(const std::vector<std::string>& messages, const std::string& text) {
  size_t count = 0;
  for (const std::string& message : messages) count += message == text ? 1 : 0;
  return count;
}

std::string Joined(const std::vector<std::string>& messages) {
  std::string text;
  for (const std::string& message : messages) text += "[" + message + "] ";
  return text;
}

// The system call that the process's main thread sleeps in, and its first
// argument: "1 0x5 ..." in /proc/PID/syscall is a write to descriptor 5.
bool BlockedInWriteTo(pid_t pid, const std::string& path) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string fd_text;
  if (!(in >> number >> fd_text) || number != SYS_write) return false;
  const long fd = std::strtol(fd_text.c_str(), nullptr, 16);
  char target[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  return length > 0 && std::string(target, static_cast<size_t>(length)) == path;
}

class HostNotify : public HostEndToEnd {
 protected:
  void SetUp() override { ASSERT_TRUE(socket_.bound()) << std::strerror(errno); }

  std::vector<std::string> NotifyEnv() { return {socket_.Env(), kWatchdogUsec}; }

  NotifySocket socket_{F("notify.sock")};
};

TEST_F(HostNotify, ReadyStatusOfEveryPollWatchdogAndStoppingComeInOrder) {
  const int port = StartSim({"--calls", "30", "--seed", "3"});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  ASSERT_EQ(RunHost(HostArgs(port, {"--polls", "3", "--db", F("calls.db")}), NotifyEnv()), 0)
      << ReadFile(F("host.err"));
  const std::vector<std::string> messages = socket_.Messages();
  const std::vector<std::string> summaries = SummaryLines(ReadFile(F("host.log")));
  ASSERT_EQ(summaries.size(), 3U) << ReadFile(F("host.log"));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "READY=1") << Joined(messages);
  EXPECT_EQ(messages.back(), "STOPPING=1") << Joined(messages);
  EXPECT_EQ(CountOf(messages, "READY=1"), 1U) << Joined(messages);
  EXPECT_EQ(CountOf(messages, "STOPPING=1"), 1U) << Joined(messages);
  // Each poll's summary, as the log has it, in the order of the polls; the
  // watchdog is fed during the first one already.
  EXPECT_LT(IndexOf(messages, "WATCHDOG=1"), IndexOf(messages, "STATUS=" + summaries[0])) << Joined(messages);
  size_t at = 0;
  for (const std::string& summary : summaries) {
    const size_t status = IndexOf(messages, "STATUS=" + summary, at);
    ASSERT_LT(status, messages.size()) << summary << "\n" << Joined(messages);
    at = status + 1;
  }
  for (const std::string& message : messages) {
    const bool known = message == "READY=1" || message == "WATCHDOG=1" || message == "STOPPING=1" ||
                       message.rfind("STATUS=kalvenor-host: poll ", 0) == 0;
    EXPECT_TRUE(known) << message;
  }
}

// A redirect whose body holds calls: the service manager hears the poll as
// failed, in the summary the log has.
TEST_F(HostNotify, AnAnswerOtherThan2xxIsAFailedPollInTheStatus) {
  const int port = StartSim({"--calls", "5", "--status", "302", "--location", "/v2"});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  EXPECT_EQ(RunHost(HostArgs(port, {"--once"}), NotifyEnv()), 1) << ReadFile(F("host.err"));
  const std::vector<std::string> summaries = SummaryLines(ReadFile(F("host.log")));
  ASSERT_EQ(summaries.size(), 1U) << ReadFile(F("host.log"));
  EXPECT_EQ(summaries[0].rfind("kalvenor-host: poll 1 failed: ", 0), 0U) << summaries[0];
  EXPECT_NE(summaries[0].find(", HTTP 302; an answer other than 2xx fails the poll"), std::string::npos)
      << summaries[0];
  const std::vector<std::string> messages = socket_.Messages();
  EXPECT_LT(IndexOf(messages, "STATUS=" + summaries[0]), messages.size()) << Joined(messages);
}

TEST_F(HostNotify, ASetUpErrorSendsNothing) {
  const int port = StartSim({"--calls", "3"});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  EXPECT_EQ(RunHost(HostArgs(port, {"--once", "--db", F("no-such-folder/calls.db")}), NotifyEnv()), 2);
  EXPECT_EQ(Joined(socket_.Messages()), "");
}

TEST_F(HostNotify, TheStopCheckBetweenPollsFeedsTheWatchdogAndAStopSaysStopping) {
  const int port = StartSim({"--calls", "5"});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  // The first poll comes after an interval of an hour: until then only the
  // stop check feeds the watchdog.
  auto host = StartHost(HostArgs(port, {"--interval", "3600"}), NotifyEnv());
  ASSERT_TRUE(socket_.WaitFor("READY=1", 1, 0, milliseconds(10000))) << ReadFile(F("host.err"));
  EXPECT_TRUE(socket_.WaitFor("WATCHDOG=1", 3, 0, milliseconds(10000))) << Joined(socket_.Messages());
  EXPECT_EQ(ReadFile(F("host.log")).find(kalvenor::testing::kSending), std::string::npos);
  EXPECT_EQ(CountOf(socket_.Messages(), "STOPPING=1"), 0U);
  host->Signal(SIGTERM);
  EXPECT_EQ(host->Wait(milliseconds(10000)), 0);
  const std::vector<std::string> messages = socket_.Messages();
  EXPECT_EQ(messages.back(), "STOPPING=1") << Joined(messages);
  EXPECT_EQ(CountOf(messages, "STOPPING=1"), 1U) << Joined(messages);
}

TEST_F(HostNotify, AStalledServerStillFeedsTheWatchdogFromTheTransfer) {
  const int port = StartSim({"--calls", "5", "--stall"});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  auto host = StartHost(HostArgs(port, {"--once"}), NotifyEnv());
  ASSERT_TRUE(socket_.WaitFor("READY=1", 1, 0, milliseconds(10000))) << ReadFile(F("host.err"));
  ASSERT_TRUE(testing::WaitForText(F("host.log"), kalvenor::testing::kSending, milliseconds(10000)));
  const size_t sending = socket_.Messages().size();
  // The poll does not end while the server sends nothing; the driver's
  // progress checks go on.
  EXPECT_TRUE(socket_.WaitFor("WATCHDOG=1", 3, sending, milliseconds(20000))) << Joined(socket_.Messages());
  EXPECT_EQ(ReadFile(F("host.log")).find("kalvenor-host: poll 1"), std::string::npos);
  host->Signal(SIGTERM);
  EXPECT_EQ(host->Wait(milliseconds(10000)), 0);
  const std::vector<std::string> messages = socket_.Messages();
  const size_t stopping = IndexOf(messages, "STOPPING=1");
  ASSERT_LT(stopping, messages.size()) << Joined(messages);
  // The stop is told as soon as it is seen; the stopped poll's summary follows.
  ASSERT_FALSE(SummaryLines(ReadFile(F("host.log"))).empty());
  const std::string status = "STATUS=" + SummaryLines(ReadFile(F("host.log")))[0];
  EXPECT_EQ(status.rfind("STATUS=kalvenor-host: poll 1 stopped: ", 0), 0U) << status;
  EXPECT_GT(IndexOf(messages, status), stopping) << Joined(messages);
}

// The calls go to standard output, a pipe that the test stops reading: the
// host sleeps in a write inside the driver's callback (a block of rows is
// written out while calls are delivered), which is where a stalled disk
// leaves it. No watchdog then; it comes back when the pipe is read.
TEST_F(HostNotify, AHostStuckInAWriteMissesItsWatchdogUntilTheWriteEnds) {
  const std::string fifo = F("calls.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  const int pipe_size = ::fcntl(reader, F_SETPIPE_SZ, 4096);
  ASSERT_GT(pipe_size, 0) << std::strerror(errno);
  const int port = StartSim({"--calls", "2000", "--seed", "4"});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  auto host = std::make_unique<testing::Process>(kHost, HostArgs(port, {"--once", "--calls", "-"}),
                                                 testing::CleanEnvironment(NotifyEnv()), fifo, F("host.err"));

  // Stuck: asleep in a write to the pipe, at two looks in a row, and the
  // pipe holding at the second what it held at the first.
  int queued = -1;
  bool blocked_before = false;
  const bool stuck = testing::WaitUntil(
      [&] {
        int now = -1;
        const bool blocked = BlockedInWriteTo(host->pid(), fifo) && ::ioctl(reader, FIONREAD, &now) == 0;
        const bool same = blocked && blocked_before && now == queued;
        blocked_before = blocked;
        queued = now;
        return same;
      },
      milliseconds(20000));
  ASSERT_TRUE(stuck) << ReadFile(F("host.err"));
  const size_t when_stuck = socket_.Messages().size();
  ASSERT_GE(CountOf(socket_.Messages(), "WATCHDOG=1"), 1U) << Joined(socket_.Messages());
  // The silence is what is tested: no message for three watchdog
  // intervals in a write that does not return.
  const bool spoke = socket_.WaitUntil(
      [&](const std::vector<std::string>& all) { return all.size() > when_stuck; }, milliseconds(1200));
  const std::vector<std::string> while_stuck = socket_.Messages();
  EXPECT_FALSE(spoke) << Joined(
      std::vector<std::string>(while_stuck.begin() + static_cast<long>(when_stuck), while_stuck.end()));
  EXPECT_TRUE(BlockedInWriteTo(host->pid(), fifo));
  int still_queued = -1;
  EXPECT_EQ(::ioctl(reader, FIONREAD, &still_queued), 0);
  EXPECT_EQ(still_queued, queued);

  // Read the pipe to the host's end: the poll finishes and pings again.
  // The pipe is read as the host fills it, so its end is waited for in
  // short steps.
  std::optional<int> status;
  char buffer[65536];
  const auto limit = std::chrono::steady_clock::now() + milliseconds(60000);
  while (!status && std::chrono::steady_clock::now() < limit) {
    while (::read(reader, buffer, sizeof buffer) > 0) {
    }
    status = host->Wait(milliseconds(5));
  }
  ::close(reader);
  EXPECT_EQ(status, 0) << ReadFile(F("host.log"));
  const std::vector<std::string> messages = socket_.Messages();
  const std::vector<std::string> later(messages.begin() + static_cast<long>(when_stuck), messages.end());
  EXPECT_GE(CountOf(later, "WATCHDOG=1"), 1U) << Joined(later);
  ASSERT_FALSE(SummaryLines(ReadFile(F("host.log"))).empty());
  const std::string summary = SummaryLines(ReadFile(F("host.log")))[0];
  EXPECT_EQ(summary.rfind("kalvenor-host: poll 1 succeeded: 2000 lines received", 0), 0U) << summary;
  EXPECT_LT(IndexOf(later, "STATUS=" + summary), later.size()) << Joined(later);
  EXPECT_EQ(later.back(), "STOPPING=1");
}

}  // namespace
}  // namespace kalvenor::host
