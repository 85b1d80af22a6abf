// The system clock and sleep on Windows.
#include <windows.h>

#include "platform/types/date_time.h"
#include "platform/os/env.h"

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
    if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
  }
};

}  // namespace

Env* Env::Default() {
  // A static object, not a heap one: nothing is left behind when the host
  // unloads the module.
  static WindowsEnv env;
  return &env;
}

}  // namespace kalvenor::platform
