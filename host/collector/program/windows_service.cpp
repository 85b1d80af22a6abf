/*
 * Installs, removes and runs the host as a Windows service, chosen by the first argument.
 * Installing checks the options, narrows access to the password file, registers a command line
 * that starts this program again with --service, and adds an event log source. When the service
 * manager runs that command line, the same entry point hands the stored options to the host's main
 * function through a global pointer, which must be set first. Console failures go through one
 * helper, which prints the message and yields exit status 2.
 */
#include "host/collector/program/windows_service.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cctype>
#include <cstdio>
#include <exception>

#include "host/collector/service/command_line_quote.h"
#include "host/collector/service/windows_service_runner.h"
#include "host/collector/stores/db_target.h"
#include "host/reference/log/log_sink.h"
#include "host/reference/settings/options.h"
#include "host/reference/system/program_path_windows.h"
#include "host/reference/system/utf16_windows.h"
#include "host/reference/system/windows_error.h"

namespace kalvenor::host {
namespace {

// Both the status that Fail returns and the one by which ServiceRun recognises a set-up error of
// the host, so the host's main function must use the same value.
constexpr int kUsageError = 2;
const wchar_t kEventLogKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

int Fail(const std::string& message) {
  std::fprintf(stderr, "kalvenor-host: %s\n", message.c_str());
  return kUsageError;
}

// A service starts in the system folder: every file must be named in full.
bool IsFullPath(const std::string& path) {
  // "C:\data\x" and "C:/data/x" pass, but "C:x" does not, as it depends on the current folder of
  // that drive. The cast keeps isalpha defined for bytes above 127.
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      (path[2] == '\\' || path[2] == '/')) {
    return true;
  }
  // Two leading separators make a network path such as \\server\share. A single one, as in
  // "\data", is refused because it depends on the current drive.
  return path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
}

// The folder a file is to be made in must be there: a service that starts
// without it stops at once.
bool FolderExists(const std::string& path) {
  const std::wstring folder = FolderOf(Widen(path));
  // The call succeeds for plain files too, hence the test of the directory bit: a file standing
  // where the folder should be counts as no folder.
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Returns the first reason why these options cannot work in a service, or an empty string when
// there is none. Install calls it before it changes anything, so a refusal here leaves the system
// as it was.
std::string CheckServiceOptions(const Options& options) {
  if (options.log_path.empty()) return "a service has no console: give --log FILE";
  if (options.polls > 0) return "a service polls until it is stopped: --once and --polls are for a run from a console";
  if (options.calls_path == "-") return "a service has no standard output: give --calls FILE";
  if (!options.user.empty() && options.password_file.empty()) {
    return "a service reads its password from --password-file FILE (it does not see KALVENOR_PASSWORD)";
  }
  // The paths are references, not copies. The --db entry may bind to a temporary string, which
  // lives as long as this array because the braces initialise the member directly. A PostgreSQL
  // target becomes an empty path there, and the loop skips it like an option that was not given.
  const struct {
    const char* option;
    const std::string& path;
    bool made;  // a file the host makes, in a folder that must exist
  } files[] = {
      {"--module", options.module_path, false}, {"--password-file", options.password_file, false},
      {"--log", options.log_path, true},        {"--calls", options.calls_path, true},
      {"--trace", options.trace_path, true},    {"--metrics", options.metrics_path, true},
      {"--db", IsPostgresTarget(options.db_path) ? std::string() : options.db_path, true},
      {"--spool", options.spool_path, true},
  };
  for (const auto& file : files) {
    if (file.path.empty()) continue;
    // Checked before the folder: a relative path would be looked up from the current folder of the
    // installing console, which is not the one the service starts in.
    if (!IsFullPath(file.path)) {
      return std::string("a service starts in the system folder: give ") + file.option +
             " as a full path (such as C:\\data\\" + file.path + ")";
    }
    if (file.made && !FolderExists(file.path)) {
      return std::string(file.option) + " " + file.path + ": there is no folder " + Narrow(FolderOf(Widen(file.path))) +
             " (make it first: the service does not)";
    }
  }
  return std::string();
}

// The password file readable by SYSTEM (the service's account) only: a
// protected access list with that one entry, nothing inherited.
bool RestrictToSystem(const std::string& path, std::string* error) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;SY)", SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    *error = WindowsErrorText(::GetLastError());
    return false;
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  // Will point into the descriptor's own memory, so the descriptor is freed only after the list
  // has been applied to the file.
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  // A mutable copy, since SetNamedSecurityInfoW takes a non-const name.
  std::wstring name = Widen(path);
  // This function returns its error code directly, so the code is kept here and the LocalFree that
  // follows cannot disturb it.
  const DWORD result =
      ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              dacl, nullptr);
  ::LocalFree(descriptor);
  if (result != ERROR_SUCCESS) {
    *error = WindowsErrorText(result);
    return false;
  }
  return true;
}

// Names this program as the message file of the service's events. The string's size is given in
// bytes and includes the closing null, as the registry expects for text values. An existing key is
// opened and its values are overwritten, so installing again under the same name works.
void RegisterEventSource(const std::wstring& name, const std::wstring& program) {
  HKEY key = nullptr;
  const std::wstring path = kEventLogKey + name;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    // Failure is not reported: the service is already installed by then, and it runs without this
    // key.
    return;
  }
  const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  ::RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                   static_cast<DWORD>((program.size() + 1) * sizeof(wchar_t)));
  ::RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types);
  ::RegCloseKey(key);
}

// The order matters: name, options and password are checked first, then the password file's access
// list is changed, and only then is the service created.
int Install(const std::string& name, const std::vector<std::string>& options) {
  if (!ValidServiceName(name)) return Fail("--install-service needs a service name without \\ or /");
  const ParseResult parsed = ParseOptions(options);
  if (parsed.action == Action::kError) return Fail(parsed.error);
  // Help and version requests parse without an error but would end the service at once, so only a
  // real run is accepted.
  if (parsed.action != Action::kRun) return Fail("--install-service takes the options of a run, not --help or --version");
  const std::string problem = CheckServiceOptions(parsed.options);
  if (!problem.empty()) return Fail(problem);
  std::string error;
  if (!parsed.options.password_file.empty()) {
    // Read before the access list changes: this shows that the file yields a password, and
    // afterwards the installing account may no longer be able to read it.
    const PasswordResult password = LoadPassword(parsed.options.password_file, nullptr);
    if (!password.ok) return Fail(password.error);
    if (!RestrictToSystem(parsed.options.password_file, &error)) {
      return Fail("cannot make the password file " + parsed.options.password_file +
                  " readable by the service's account only: " + error);
    }
  }
  const std::wstring program = ProgramPathWide();
  if (program.empty()) return Fail("cannot find the path of this program");
  // The service manager stores one string, so each part is quoted on its own to come back as the
  // same argument. RunServiceCommand later finds --service first, the name second and the run's
  // options from the third on, in the order given here.
  std::string command = QuoteArgument(Narrow(program)) + " --service " + QuoteArgument(name);
  for (const std::string& option : options) command.append(" ").append(QuoteArgument(option));

  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  if (manager == nullptr) {
    return Fail("cannot open the service manager (run this as an administrator): " +
                WindowsErrorText(::GetLastError()));
  }
  const std::wstring wide_name = Widen(name);
  const std::wstring display = Widen("Kalvenor AOC poller (" + name + ")");
  // No account is named, which means LocalSystem, the one account that RestrictToSystem leaves on
  // the password file. The handle asks for the right to start the service as well, because Windows
  // requires it for setting a restart as failure action.
  SC_HANDLE service = ::CreateServiceW(manager, wide_name.c_str(), display.c_str(),
                                       SERVICE_CHANGE_CONFIG | SERVICE_START, SERVICE_WIN32_OWN_PROCESS,
                                       SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, Widen(command).c_str(), nullptr,
                                       nullptr, nullptr, nullptr, nullptr);
  if (service == nullptr) {
    // Saved before the handle is closed, since closing may replace the last error.
    const DWORD code = ::GetLastError();
    ::CloseServiceHandle(manager);
    return Fail("cannot install the service " + name + ": " + WindowsErrorText(code));
  }
  // Kept in a named, writable string because the structure holds a plain non-const pointer to it.
  std::wstring description = Widen("Polls the AOC server with the Kalvenor driver; its log: " + parsed.options.log_path);
  SERVICE_DESCRIPTIONW about{description.data()};
  ::ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &about);
  // Restarted after a failure (not after a set-up error's exit 2, which
  // the service manager counts as a failure too: the event log says why).
  SC_ACTION restart[] = {{SC_ACTION_RESTART, 30000}, {SC_ACTION_RESTART, 30000}, {SC_ACTION_RESTART, 300000}};
  SERVICE_FAILURE_ACTIONSW failure{};
  // In seconds, unlike the delays above, which are in milliseconds. Failures restart the service
  // after 30 s, 30 s and then 300 s, the last also for later ones; a day without a failure sets
  // the count back to zero.
  failure.dwResetPeriod = 86400;
  failure.cActions = 3;
  failure.lpsaActions = restart;
  ::ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure);
  ::CloseServiceHandle(service);
  ::CloseServiceHandle(manager);
  RegisterEventSource(wide_name, program);
  std::printf("kalvenor-host: installed the service %s (automatic start, as LocalSystem): %s\n", name.c_str(),
              command.c_str());
  if (!parsed.options.password_file.empty()) {
    std::printf("kalvenor-host: the password file %s is readable by SYSTEM only now\n",
                parsed.options.password_file.c_str());
  }
  return 0;
}

int Remove(const std::string& name) {
  if (!ValidServiceName(name)) return Fail("--remove-service needs a service name without \\ or /");
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) {
    return Fail("cannot open the service manager (run this as an administrator): " +
                WindowsErrorText(::GetLastError()));
  }
  const std::wstring wide_name = Widen(name);
  // One right for each later use of the handle: stopping, polling the state and deleting.
  SC_HANDLE service = ::OpenServiceW(manager, wide_name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
  if (service == nullptr) {
    const DWORD code = ::GetLastError();
    ::CloseServiceHandle(manager);
    if (code == ERROR_SERVICE_DOES_NOT_EXIST) return Fail("there is no service " + name);
    return Fail("cannot open the service " + name + ": " + WindowsErrorText(code));
  }
  SERVICE_STATUS status{};
  // Stopped first, because Windows only marks a running service for deletion and keeps its entry
  // until it has ended and all handles to it are closed. If the wait runs out, the deletion is
  // still requested.
  if (::QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED) {
    ::ControlService(service, SERVICE_CONTROL_STOP, &status);
    // Bounded: a minute, in steps of a fifth of a second.
    for (int step = 0; step < 300 && status.dwCurrentState != SERVICE_STOPPED; ++step) {
      ::Sleep(200);
      if (!::QueryServiceStatus(service, &status)) break;
    }
  }
  const bool deleted = ::DeleteService(service) != 0;
  // Read before the handles are closed, which could overwrite it; it has a meaning only when the
  // deletion failed.
  const DWORD code = ::GetLastError();
  ::CloseServiceHandle(service);
  ::CloseServiceHandle(manager);
  // Leaves before the event source key is deleted, so a service that could not be removed keeps
  // it.
  if (!deleted) return Fail("cannot remove the service " + name + ": " + WindowsErrorText(code));
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kEventLogKey + wide_name).c_str());
  std::printf("kalvenor-host: removed the service %s\n", name.c_str());
  return 0;
}

// The runner receives a plain function, ServiceRun, which has no parameter for the host's main
// function; it is passed through this global instead.
HostMain g_host_main = nullptr;

// The host's run under the service manager. A set-up error that ends it
// (exit status 2) went to the event log; it goes to the host's own log too,
// once the run has closed (and, if it made them, removed) its files, when
// --log names a file that can be opened: the log is where the operator
// looks first.
int ServiceRun(const std::vector<std::string>& args) {
  const int status = g_host_main(args);
  const std::string& fatal = ServiceFatalMessage();
  // Other statuses, and a status 2 without a stored message, leave nothing to add to the log.
  if (status != kUsageError || fatal.empty()) return status;
  const ParseResult parsed = ParseOptions(args);
  if (parsed.action != Action::kRun || parsed.options.log_path.empty()) return status;
  LogSink log;
  std::string error;
  if (log.Open(parsed.options.log_path, &error)) log.HostMessage("kalvenor-host: " + fatal);
  return status;
}

}  // namespace

// False means that the arguments are no service command: *status is untouched and the caller goes
// on with its normal run. True means that the command was handled, successfully or not, and
// *status holds the exit status.
bool RunServiceCommand(const std::vector<std::string>& args, HostMain host_main, int* status) {
  if (args.empty()) return false;
  const std::string& command = args[0];
  if (command != "--install-service" && command != "--remove-service" && command != "--service") return false;
  if (args.size() < 2) {
    *status = Fail(command + " needs a service name");
    return true;
  }
  // Empty when only the name was given; the size check above keeps begin() + 2 within the vector.
  const std::vector<std::string> rest(args.begin() + 2, args.end());
  if (command == "--install-service") {
    *status = Install(args[1], rest);
  } else if (command == "--remove-service") {
    *status = rest.empty() ? Remove(args[1]) : Fail("--remove-service takes the service name only");
  } else {
    std::string error;
    // Must come before the runner starts, since ServiceRun calls through this pointer without a
    // check.
    g_host_main = host_main;
    *status = RunUnderServiceManager(args[1], rest, &ServiceRun, &error);
    // Used for its message only: the status that the runner returned stays in force.
    if (!error.empty()) Fail(error);
  }
  return true;
}

}  // namespace kalvenor::host
