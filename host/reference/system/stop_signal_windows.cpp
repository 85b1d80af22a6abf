// The Windows side of host/reference/system/stop_signal.h: a console control handler
// (SetConsoleCtrlHandler). Ctrl+C, Ctrl+Break, closing the console window
// and the system's shutdown ask the host to stop, as SIGINT and SIGTERM do
// on POSIX. The handler runs on a thread of its own that Windows starts; it
// sets the flag and an event that wakes a pause in progress.
#include <windows.h>

#include <atomic>

#include "host/reference/system/stop_signal.h"

namespace kalvenor::host {
namespace {

std::atomic<bool> g_stop{false};
// Manual-reset: once set, every later pause ends at once too.
HANDLE g_wake = nullptr;
// Never set: the handler of a close or shutdown waits on it (see below).
HANDLE g_never = nullptr;

// What first asked for the stop (nullptr: nothing yet).
std::atomic<const char*> g_cause{nullptr};

void Stop(const char* cause) {
  const char* none = nullptr;
  g_cause.compare_exchange_strong(none, cause);
  g_stop = true;
  if (g_wake != nullptr) ::SetEvent(g_wake);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      Stop("Ctrl+C");
      return TRUE;
    case CTRL_BREAK_EVENT:
      Stop("Ctrl+Break");
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      Stop(event == CTRL_CLOSE_EVENT ? "the console's closing" : "the system's shutdown");
      // Windows ends the process as soon as this handler returns (or after
      // its own time-out, 5 seconds for a closed console). Waiting here lets
      // the main thread abort the transfer, commit the store and exit,
      // which ends this thread with the process.
      if (g_never != nullptr) ::WaitForSingleObject(g_never, INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

const char kStopHelp[] =
    "Ctrl+C, Ctrl+Break and closing the\n"
    "console window stop the host (a running transfer is aborted) with exit status 0.\n"
    "As a Windows service: kalvenor-host --install-service NAME [options] registers it\n"
    "(files as full paths, --log required, the password from --password-file only),\n"
    "sc start NAME and sc stop NAME start and stop it (a stop is as Ctrl+C), and\n"
    "kalvenor-host --remove-service NAME removes it; see README.txt.\n";

bool InstallStopSignals(ReopenSignal) {
  if (g_wake == nullptr) g_wake = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (g_never == nullptr) g_never = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (g_wake == nullptr || g_never == nullptr) return false;
  // A program started with CREATE_NEW_PROCESS_GROUP inherits "ignore
  // Ctrl+C"; the host wants it.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  return ::SetConsoleCtrlHandler(&OnConsoleEvent, TRUE) != 0;
}

void RequestStop(const char* cause) { Stop(cause); }

bool StopSignalled() { return g_stop; }

const char* StopCause() {
  const char* cause = g_cause.load();
  return cause == nullptr ? "" : cause;
}

bool TakeReopenRequest() { return false; }

void PauseUnlessStopped(int milliseconds) {
  if (milliseconds <= 0 || g_stop) return;
  if (g_wake == nullptr) {
    ::Sleep(static_cast<DWORD>(milliseconds));
    return;
  }
  ::WaitForSingleObject(g_wake, static_cast<DWORD>(milliseconds));
}

}  // namespace kalvenor::host
