#include <pthread.h>

#include <csignal>

#include "simulator/stop_wait.h"

namespace kalvenor::sim {
namespace {

sigset_t g_stop_signals;

}  // namespace

void PrepareStopWait() {
  // The signals are taken by sigwait; blocked before any thread starts so
  // that no server thread receives them.
  sigemptyset(&g_stop_signals);
  sigaddset(&g_stop_signals, SIGINT);
  sigaddset(&g_stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &g_stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

std::string WaitForStop() {
  int signal_number = 0;
  sigwait(&g_stop_signals, &signal_number);
  return "signal " + std::to_string(signal_number);
}

}  // namespace kalvenor::sim
