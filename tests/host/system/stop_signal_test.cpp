#include "host/reference/system/stop_signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kalvenor::host {
namespace {

// The flag stays set for the rest of the process, so one test covers the
// whole sequence: a pause is cut short by the signal, and every later
// pause returns at once.
TEST(StopSignalTest, ASignalEndsThePauseAndEveryLaterOne) {
  ASSERT_TRUE(InstallStopSignals());
  EXPECT_FALSE(StopSignalled());
  std::thread signaller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(::getpid(), SIGTERM);
  });
  const auto before = std::chrono::steady_clock::now();
  PauseUnlessStopped(60000);
  const auto paused = std::chrono::steady_clock::now() - before;
  signaller.join();
  EXPECT_TRUE(StopSignalled());
  EXPECT_LT(paused, std::chrono::seconds(30)) << "the pause ran its full length";

  const auto again = std::chrono::steady_clock::now();
  PauseUnlessStopped(60000);
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(30));
}

// A stop asked for by the program (a service manager's stop) names the
// cause it was given, unless a signal came first; a later one changes
// nothing. Each case runs in a child process of its own, since the flag
// stays set for the rest of a process.
TEST(StopSignalDeathTest, TheFirstStopNamesTheCause) {
  const struct {
    bool signal_first;
    const char* cause;
  } cases[] = {{false, "the service manager"}, {true, "SIGINT"}};
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          if (!InstallStopSignals()) std::_Exit(3);
          if (c.signal_first) ::kill(::getpid(), SIGINT);
          RequestStop("the service manager");
          ::kill(::getpid(), SIGTERM);
          std::_Exit(StopSignalled() && std::strcmp(StopCause(), c.cause) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "expected the cause " << c.cause;
  }
}

}  // namespace
}  // namespace kalvenor::host
