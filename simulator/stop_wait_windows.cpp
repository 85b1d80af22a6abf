#include <windows.h>

#include "simulator/stop_wait.h"

namespace kalvenor::sim {
namespace {

HANDLE g_stop_event = nullptr;
volatile LONG g_event_type = -1;

BOOL WINAPI OnConsoleEvent(DWORD type) {
  InterlockedCompareExchange(&g_event_type, static_cast<LONG>(type), -1);
  SetEvent(g_stop_event);
  // For closing the console and the shutdown, Windows ends the process when
  // the handler returns: the main thread gets a moment to stop the server.
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) Sleep(2000);
  return TRUE;
}

}  // namespace

void PrepareStopWait() {
  g_stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

std::string WaitForStop() {
  WaitForSingleObject(g_stop_event, INFINITE);
  switch (g_event_type) {
    case CTRL_C_EVENT:
      return "Ctrl+C";
    case CTRL_BREAK_EVENT:
      return "Ctrl+Break";
    case CTRL_CLOSE_EVENT:
      return "the console closing";
    default:
      return "the system's shutdown";
  }
}

}  // namespace kalvenor::sim
