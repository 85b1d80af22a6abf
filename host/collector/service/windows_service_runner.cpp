#include "host/collector/service/windows_service_runner.h"

#include <windows.h>

#include <exception>

#include "host/collector/service/command_line_quote.h"
#include "host/reference/system/stop_signal.h"
#include "host/reference/system/utf16_windows.h"
#include "host/reference/system/windows_error.h"

namespace kalvenor::host {
namespace {

constexpr int kUsageError = 2;
// How long the service manager waits for the next report during a start or
// a stop; the host stops within a second, a start checks the database.
constexpr DWORD kWaitHintMs = 30000;
// One message of the embedded message table, "%1": the text as it is.
constexpr DWORD kEventText = 1;

struct Service {
  std::string name;
  std::wstring wide_name;  // as the service manager and the event log take it
  std::string settings;  // the options, as the event log shows them at the start
  HostMain host_main = nullptr;
  std::vector<std::string> args;
  int exit_status = kUsageError;
  std::string fatal;  // the first error that ended the run
  bool running = false;
  SERVICE_STATUS_HANDLE handle = nullptr;
  SERVICE_STATUS status{};
  SRWLOCK lock = SRWLOCK_INIT;
};

Service g_service;

void WriteEvent(WORD type, const std::string& text) {
  HANDLE source = ::RegisterEventSourceW(nullptr, g_service.wide_name.c_str());
  if (source == nullptr) return;
  const std::wstring line = Widen("kalvenor-host: " + text);
  const wchar_t* strings[] = {line.c_str()};
  ::ReportEventW(source, type, 0, kEventText, nullptr, 1, 0, strings, nullptr);
  ::DeregisterEventSource(source);
}

// Reports a state; the controls are accepted only while running.
void SetState(DWORD state, int exit_status = 0) {
  ::AcquireSRWLockExclusive(&g_service.lock);
  SERVICE_STATUS& status = g_service.status;
  const bool stopping_already = status.dwCurrentState == SERVICE_STOP_PENDING && state == SERVICE_STOP_PENDING;
  if (!stopping_already && status.dwCurrentState != SERVICE_STOPPED) {
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWin32ExitCode = exit_status == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = static_cast<DWORD>(exit_status);
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    status.dwCheckPoint = pending ? status.dwCheckPoint + 1 : 0;
    status.dwWaitHint = pending ? kWaitHintMs : 0;
    ::SetServiceStatus(g_service.handle, &status);
  }
  ::ReleaseSRWLockExclusive(&g_service.lock);
}

DWORD WINAPI OnControl(DWORD control, DWORD, LPVOID, LPVOID) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      // As Ctrl+C: the driver aborts a running transfer, the store is
      // committed, the host returns from its main; its closing line names
      // the cause.
      SetState(SERVICE_STOP_PENDING);
      RequestStop(control == SERVICE_CONTROL_STOP ? "the service manager" : "the system's shutdown");
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
  g_service.handle = ::RegisterServiceCtrlHandlerExW(g_service.wide_name.c_str(), &OnControl, nullptr);
  if (g_service.handle == nullptr) return;
  g_service.running = true;
  SetState(SERVICE_START_PENDING);
  int status = kUsageError;
  try {
    status = g_service.host_main(g_service.args);
  } catch (...) {
    WriteEvent(EVENTLOG_ERROR_TYPE, "unexpected failure");
  }
  g_service.exit_status = status;
  WriteEvent(status == 0 ? EVENTLOG_INFORMATION_TYPE : EVENTLOG_ERROR_TYPE,
             "the service " + g_service.name + " stopped with exit status " + std::to_string(status));
  SetState(SERVICE_STOPPED, status);
}

}  // namespace

bool ValidServiceName(const std::string& name) {
  if (name.empty() || Widen(name).size() > 256) return false;
  for (const char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

int RunUnderServiceManager(const std::string& name, const std::vector<std::string>& args, HostMain host_main,
                           std::string* error) {
  if (!ValidServiceName(name)) {
    *error = "--service needs a service name without \\ or /";
    return kUsageError;
  }
  g_service.name = name;
  g_service.wide_name = Widen(name);
  g_service.args = args;
  g_service.host_main = host_main;
  for (const std::string& arg : args) {
    if (!g_service.settings.empty()) g_service.settings.append(" ");
    g_service.settings.append(QuoteArgument(arg));
  }
  SERVICE_TABLE_ENTRYW table[] = {{g_service.wide_name.data(), &ServiceMain}, {nullptr, nullptr}};
  if (!::StartServiceCtrlDispatcherW(table)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
      *error = "--service is for the service manager; start the service with: sc start " + name;
      return kUsageError;
    }
    *error = "cannot connect to the service manager: " + WindowsErrorText(code);
    return kUsageError;
  }
  return g_service.exit_status;
}

bool RunningAsService() { return g_service.running; }

void ServiceReady() {
  SetState(SERVICE_RUNNING);
  WriteEvent(EVENTLOG_INFORMATION_TYPE, "the service " + g_service.name + " started: " + g_service.settings);
}

void ServiceStopping() { SetState(SERVICE_STOP_PENDING); }

void ServiceFatal(const std::string& message) {
  if (g_service.fatal.empty()) g_service.fatal = message;
  WriteEvent(EVENTLOG_ERROR_TYPE, message);
}

const std::string& ServiceFatalMessage() { return g_service.fatal; }

}  // namespace kalvenor::host
