// The system clock and sleep on Windows.
#include <windows.h>

#include "platform/date_time.h"
#include "platform/env.h"

namespace kalvenor::platform {
namespace {

class WindowsEnv final : public Env {
 public:
  KalvenorDateTime Now() override {
    SYSTEMTIME local;
    GetLocalTime(&local);
    return DateTimeFromParts(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute,
                             local.wSecond);
  }

  void SleepMs(int milliseconds) override {
    // DWORD is unsigned, so without the test -1 would become 4294967295, which Sleep takes as
    // INFINITE and never returns from.
    if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
  }
};

}  // namespace

Env* Env::Default() {
  // Created on the first call; every later call returns the same pointer.
  static WindowsEnv* env = new WindowsEnv;
  return env;
}

}  // namespace kalvenor::platform
