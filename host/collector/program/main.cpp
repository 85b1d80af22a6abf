// kalvenor-host: loads the Kalvenor driver module, serves its callbacks and
// polls an AOC server with it until a signal or a poll limit stops it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "host/reference/export/calls_csv_file.h"
#include "host/reference/log/log_sink.h"
#include "host/reference/log/trace_file.h"
#include "host/collector/program/created_files.h"
#include "host/collector/program/start_line.h"
#include "host/collector/program/store_opening.h"
#include "host/collector/program/url_check.h"
#include "host/collector/service/service_notify.h"
#include "host/collector/session/calls_export.h"
#include "host/collector/session/driver_callbacks.h"
#include "host/collector/session/metrics_file.h"
#include "host/collector/session/poll_lifecycle.h"
#include "host/reference/settings/options.h"
#include "host/collector/stores/db_target.h"
#include "host/collector/stores/exchange_key.h"
#include "host/reference/system/command_line.h"
#include "host/reference/system/files.h"
#include "host/reference/system/module_loader.h"
#include "host/reference/system/stop_signal.h"
#ifdef _WIN32
#include "host/collector/program/windows_service.h"
#endif

#ifndef KALVENOR_HOST_VERSION
#define KALVENOR_HOST_VERSION "unknown"
#endif

namespace kalvenor::host {
namespace {

constexpr int kUsageError = 2;

int SetupError(const std::string& message) {
  std::fprintf(stderr, "kalvenor-host: %s\n", message.c_str());
  NotifyFatal(message);
  return kUsageError;
}

// The exchange as the shared database's key and the metrics' label name it:
// the name the operator set, else the server's canonical URL.
bool ExchangeOf(const Options& options, ExchangeKeys* exchange, std::string* error) {
  *error = options.exchange.empty() ? "" : CheckExchangeName(options.exchange);
  exchange->canonical = CanonicalExchange(options.server, options.port, options.path);
  exchange->key = options.exchange.empty() ? exchange->canonical : options.exchange;
  return error->empty();
}

// The files of a run, open; a failure is a set-up error.
struct RunFiles {
  ProcessLock db_lock;
  MetricsFile metrics;
  LogSink log;
  CallsCsvFile csv;
  std::unique_ptr<CallStore> db;
  TraceFile trace;
  std::string db_note;
  std::string csv_note;
};

// Opens what the options name, in an order that leaves nothing behind on a
// refusal: the database's lock before anything is written, the metrics'
// folder checked before the log is made, the store once the log is open.
// *status is set when the run ends here.
bool OpenRunFiles(const Options& options, const ExchangeKeys& exchange, RunFiles* files, CreatedFiles* created,
                  int* status) {
  std::string error;
  if (!LockDatabase(options, &files->db_lock, created, &error) ||
      (!options.metrics_path.empty() && !files->metrics.Open(options.metrics_path, exchange.key, &error))) {
    *status = SetupError(error);
    return false;
  }
  created->Note(options.log_path);
  if (!options.log_path.empty() && !files->log.Open(options.log_path, &error)) {
    *status = SetupError(error);
    return false;
  }
  switch (OpenCallStore(options, exchange, &files->log, created, &files->db, &files->db_note, &error)) {
    case StoreOpening::kOpened:
      break;
    case StoreOpening::kStopped:
      *status = 0;
      return false;
    case StoreOpening::kRefused:
      *status = SetupError(error);
      return false;
  }
  if (options.calls_path != "-") created->Note(options.calls_path);
  created->Note(options.trace_path);
  if ((!options.calls_path.empty() && !files->csv.Open(options.calls_path, &error, &files->csv_note)) ||
      (!options.trace_path.empty() && !files->trace.Open(options.trace_path, &error))) {
    *status = SetupError(error);
    return false;
  }
  return true;
}

// The session's state over the open files.
void ConnectState(const Options& options, RunFiles* files, HostState* state) {
  state->options = options;
  state->log = &files->log;
  state->csv = options.calls_path.empty() ? nullptr : &files->csv;
  state->db = files->db.get();
  state->trace = options.trace_path.empty() ? nullptr : &files->trace;
  state->metrics = options.metrics_path.empty() ? nullptr : &files->metrics;
  if (!options.db_path.empty() && !IsPostgresTarget(options.db_path)) {
    state->db_file = &files->db_lock;
    state->db_file_path = options.db_path;
  }
}

// The start line (with any secret of the database masked), the stores'
// notes, then the calls file brought up to the database.
bool LogStart(const std::string& module_path, RunFiles* files, HostState* state, std::string* error) {
  Options shown = state->options;
  shown.db_path = MaskSecrets(shown.db_path);
  files->log.HostMessage(FormatStartLine(KALVENOR_HOST_VERSION, shown, module_path, !state->password.empty(),
                                         std::time(nullptr)));
  if (!files->db_note.empty()) files->log.HostMessage("kalvenor-host: " + files->db_note);
  if (!files->csv_note.empty()) files->log.HostMessage("kalvenor-host: " + files->csv_note);
  return state->csv == nullptr || state->db == nullptr || StartCallsExport(state, error);
}

int Run(const Options& options, CreatedFiles* created) {
  PasswordResult password = LoadPassword(options.password_file, std::getenv("KALVENOR_PASSWORD"));
  if (!password.ok) return SetupError(password.error);
  const std::string module_path = options.module_path.empty() ? DefaultModulePath() : options.module_path;
  if (module_path.empty()) return SetupError("cannot find the folder of this program; give --module PATH");
  Module module;
  std::string error;
  if (!module.Load(module_path, &error)) return SetupError(error);
  // After the module: on Windows the parser is the libcurl DLL it loaded.
  if (const std::string refusal = RequestUrlRefusal(options); !refusal.empty()) return SetupError(refusal);
  ExchangeKeys exchange;
  if (!ExchangeOf(options, &exchange, &error)) return SetupError(error);
  // Before any write: a closed standard output must give a write error, not
  // end the process.
  if (!InstallStopSignals()) return SetupError("cannot install the signal handlers");

  RunFiles files;
  int status = 0;
  if (!OpenRunFiles(options, exchange, &files, created, &status)) return status;
  HostState state;
  ConnectState(options, &files, &state);
  state.password = std::move(password.password);
  if (!LogStart(module_path, &files, &state, &error)) return SetupError(error);

  HostRecord record;
  FillHostRecord(&state, &record);
  NotifyReady();
  module.run()(&record);
  NotifyStopping();
  FinishOpenPoll(&state);
  // The password leaves memory with the host's state.
  std::fill(state.password.begin(), state.password.end(), '\0');
  status = ExitStatus(state);
  files.log.HostMessage(ClosingLine(state, StopCause(), status));
  return status;
}

int Main(const std::vector<std::string>& args, CreatedFiles* created) {
  const ParseResult parsed = ParseOptions(args);
  switch (parsed.action) {
    case Action::kHelp:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case Action::kVersion:
      std::printf("kalvenor-host %s\n", KALVENOR_HOST_VERSION);
      return 0;
    case Action::kError:
      std::fprintf(stderr, "kalvenor-host: %s\nTry 'kalvenor-host --help'.\n", parsed.error.c_str());
      return kUsageError;
    case Action::kRun:
      break;
  }
  return Run(parsed.options, created);
}

int MainOrError(const std::vector<std::string>& args) {
  // Every file is closed when Main returns; a refusal then removes the ones
  // this run made.
  CreatedFiles created;
  int status = kUsageError;
  try {
    status = Main(args, &created);
  } catch (const std::exception& e) {
    status = SetupError(e.what());
  } catch (...) {
    status = SetupError("unexpected failure");
  }
  if (status == kUsageError) created.RemoveAll();
  return status;
}

}  // namespace
}  // namespace kalvenor::host

int main(int argc, char** argv) {
  const std::vector<std::string> args = kalvenor::host::CommandLineArguments(argc, argv);
#ifdef _WIN32
  int status = 0;
  if (kalvenor::host::RunServiceCommand(args, &kalvenor::host::MainOrError, &status)) return status;
#endif
  return kalvenor::host::MainOrError(args);
}
