#include "host/reference/system/stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace kalvenor::host {
namespace {

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_reopen = 0;
// g_stop's value for a stop that RequestStop asked for, and its cause.
constexpr std::sig_atomic_t kRequested = -1;
const char* g_requested_cause = "";
// The handler writes a byte here; the pause waits on the reading end, so a
// signal that comes just before the wait still ends it.
int g_wake[2] = {-1, -1};

// The first stop is the cause; a second one changes nothing.
void Stop(std::sig_atomic_t cause) {
  if (g_stop == 0) g_stop = cause;
  if (g_wake[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_wake[1], &byte, 1);
  }
}

extern "C" void OnStopSignal(int signal_number) {
  const int saved_errno = errno;
  Stop(signal_number);
  errno = saved_errno;
}

extern "C" void OnReopenSignal(int) { g_reopen = 1; }

}  // namespace

const char kStopHelp[] =
    "Signals INT and TERM stop the host\n"
    "(a running transfer is aborted) with exit status 0; HUP reopens the log, trace and calls\n"
    "files. ";

bool InstallStopSignals(ReopenSignal reopen) {
  if (g_wake[0] < 0 && ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGINT, &action, nullptr) != 0 || ::sigaction(SIGTERM, &action, nullptr) != 0) return false;
  if (reopen == ReopenSignal::kTaken) {
    struct sigaction on_hangup {};
    on_hangup.sa_handler = OnReopenSignal;
    sigemptyset(&on_hangup.sa_mask);
    on_hangup.sa_flags = SA_RESTART;
    if (::sigaction(SIGHUP, &on_hangup, nullptr) != 0) return false;
  }
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

void RequestStop(const char* cause) {
  if (g_stop == 0) g_requested_cause = cause;
  Stop(kRequested);
}

bool StopSignalled() { return g_stop != 0; }

const char* StopCause() {
  switch (g_stop) {
    case 0:
      return "";
    case kRequested:
      return g_requested_cause;
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "a signal";
  }
}

bool TakeReopenRequest() {
  if (g_reopen == 0) return false;
  g_reopen = 0;
  return true;
}

void PauseUnlessStopped(int milliseconds) {
  if (milliseconds <= 0 || g_stop != 0) return;
  if (g_wake[0] < 0) {
    ::usleep(static_cast<useconds_t>(milliseconds) * 1000U);
    return;
  }
  // The byte is left in the channel: once stopped, every later pause ends
  // at once too. An interrupted wait is not resumed, for the same reason.
  struct pollfd wake {};
  wake.fd = g_wake[0];
  wake.events = POLLIN;
  ::poll(&wake, 1, milliseconds);
}

}  // namespace kalvenor::host
