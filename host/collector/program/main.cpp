// kalvenor-host: loads the Kalvenor driver module, serves its callbacks and
// polls an AOC server with it until a signal or a poll limit stops it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/collector/metrics/metrics_file.h"
#include "host/collector/metrics/metrics_sink.h"
#include "host/collector/program/created_files.h"
#include "host/collector/program/start_line.h"
#include "host/collector/program/store_opening.h"
#include "host/collector/program/url_check.h"
#include "host/collector/service/service_notify.h"
#include "host/collector/service/service_status_sink.h"
#include "host/collector/stores/db_target.h"
#include "host/collector/stores/exchange_key.h"
#include "host/collector/stores/spool/call_spool.h"
#include "host/collector/stores/spool/spool_path.h"
#include "host/collector/stores/store_sink.h"
#include "host/reference/adapter/driver_adapter.h"
#include "host/reference/export/calls_csv_sink.h"
#include "host/reference/log/log_sink.h"
#include "host/reference/log/trace_file.h"
#include "host/reference/pipeline/pipeline.h"
#include "host/reference/pipeline/poll_counts.h"
#include "host/reference/pipeline/answer_note.h"
#include "host/reference/settings/options.h"
#include "host/reference/system/command_line.h"
#include "host/reference/system/date_stamp.h"
#include "host/reference/system/file_names.h"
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
constexpr int kHealingFault = 1;

// Standard error is the log of a host without --log: a path of other bytes
// than UTF-8 is shown as the log shows it.
int SetupError(const std::string& message) {
  const std::string shown = EscapeUndecodable(message);
  std::fprintf(stderr, "kalvenor-host: %s\n", shown.c_str());
  NotifyFatal(shown);
  return kUsageError;
}

// A start that a full file system stopped: a fault that heals once room is
// made, so exit status 1, which the service manager restarts. The files
// this run made go, as after a set-up error.
int FullDiskAtStart(const std::string& message, CreatedFiles* created) {
  std::fprintf(stderr, "kalvenor-host: %s\n", message.c_str());
  NotifyFatal(message);
  created->RemoveAtEnd();
  return kHealingFault;
}

// Whether a file's write failed on a full file system: its message ends in
// the system's text for it ("cannot write the calls file F: No space left
// on device").
bool SaysDiskFull(const std::string& error) {
#ifdef EDQUOT
  const int causes[] = {ENOSPC, EDQUOT};
#else
  const int causes[] = {ENOSPC};
#endif
  for (const int cause : causes) {
    const std::string text = ": " + SystemErrorText(cause);
    if (error.size() >= text.size() && error.compare(error.size() - text.size(), text.size(), text) == 0) return true;
  }
  return false;
}

// A set-up error, or a full disk (see FullDiskAtStart).
int StartRefusal(const std::string& message, CreatedFiles* created) {
  return SaysDiskFull(message) ? FullDiskAtStart(message, created) : SetupError(message);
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
  CallsCsvSink csv{&log};
  std::unique_ptr<CallStore> db;
  StoredCalls* stored = nullptr;
  CallSpool spool;
  std::string spool_note;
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
  switch (OpenCallStore(options, exchange, &files->log, created, &files->db, &files->stored, &files->db_note,
                        &error)) {
    case StoreOpening::kOpened:
      break;
    case StoreOpening::kStopped:
      *status = 0;
      return false;
    case StoreOpening::kRefused:
      *status = SetupError(error);
      return false;
    case StoreOpening::kFull:
      *status = FullDiskAtStart(error, created);
      return false;
    case StoreOpening::kFailed:
      // A fault that heals: the service manager starts the host again.
      std::fprintf(stderr, "kalvenor-host: %s\n", EscapeUndecodable(error).c_str());
      *status = 1;
      return false;
  }
  if (files->db != nullptr) {
    const std::string spool = options.spool_path.empty()
                                  ? DefaultSpoolPath(options.db_path, exchange.key, std::getenv("STATE_DIRECTORY"),
                                                     options.log_path)
                                  : options.spool_path;
    created->Note(spool + ".lock");
    created->Note(spool);
    if (!files->spool.Open(spool, static_cast<size_t>(options.spool_limit), &files->spool_note, &error)) {
      *status = SetupError(error);
      return false;
    }
  }
  if (options.calls_path != "-") created->Note(options.calls_path);
  created->Note(options.trace_path);
  if ((!options.calls_path.empty() && !files->csv.Open(options.calls_path, &error, &files->csv_note)) ||
      (!options.trace_path.empty() && !files->trace.Open(options.trace_path, &error))) {
    *status = StartRefusal(error, created);
    return false;
  }
  return true;
}

// The settings the driver's record carries.
DriverSettings SettingsOf(const Options& options, std::string password) {
  DriverSettings settings;
  settings.server = options.server;
  settings.path = options.path;
  settings.port = options.port;
  settings.interval = options.interval;
  settings.user = options.user;
  settings.password = std::move(password);
  return settings;
}

// The start line (with any secret of the database masked), the stores'
// notes, then the calls file brought up to the database.
bool LogStart(const Options& options, const std::string& module_path, bool with_password, RunFiles* files,
              std::string* error) {
  Options shown = options;
  shown.db_path = MaskSecrets(shown.db_path);
  files->log.HostMessage(
      FormatStartLine(KALVENOR_HOST_VERSION, shown, module_path, with_password, std::time(nullptr)));
  if (!files->db_note.empty()) files->log.HostMessage("kalvenor-host: " + files->db_note);
  if (!files->spool_note.empty()) files->log.HostMessage("kalvenor-host: " + files->spool_note);
  if (files->spool.committed() > 0) {
    files->log.HostMessage("kalvenor-host: the spool " + files->spool.path() + " holds " +
                           std::to_string(files->spool.committed()) + " calls since " +
                           FormatLocalTime(static_cast<std::time_t>(files->spool.oldest())) +
                           "; they are stored before the first poll's calls");
  }
  if (!options.calls_path.empty() && files->stored != nullptr) {
    return files->csv.Follow(files->stored, files->csv_note, error);
  }
  if (!files->csv_note.empty()) files->log.HostMessage("kalvenor-host: " + files->csv_note);
  return true;
}

// The sinks in the order of a poll's end: the store commits before the
// calls file follows it, the log's own failure is taken after the others'
// work, the note on a redirect or a refused login comes before the summary,
// and the summary's readers (metrics, service manager) come last.
struct RunSinks {
  RunSinks(const Options& options, bool with_password, RunFiles* files)
      : failures(&files->log),
        answer(&files->log, options.server, options.port,
               LoginGiven{options.user, options.password_file, with_password}),
        metrics(&files->metrics, &files->log) {
    if (files->db != nullptr) {
      const bool sqlite_file = !IsPostgresTarget(options.db_path);
      store.emplace(files->db.get(), &files->log, &failures, sqlite_file ? &files->db_lock : nullptr,
                    sqlite_file ? options.db_path : std::string());
      store->UseSpool(&files->spool);
      list.push_back(&*store);
    }
    if (!options.calls_path.empty()) list.push_back(&files->csv);
    if (!options.trace_path.empty()) list.push_back(&files->trace);
    list.push_back(&files->log);
    list.push_back(&answer);
    list.push_back(&counts);
    if (!options.metrics_path.empty()) list.push_back(&metrics);
    list.push_back(&service);
  }

  PollFailures failures;
  std::optional<StoreSink> store;
  AnswerNote answer;
  PollCounts counts;
  MetricsSink metrics;
  ServiceStatusSink service;
  std::vector<PollSink*> list;
};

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
  const bool with_password = !password.password.empty();
  if (!LogStart(options, module_path, with_password, &files, &error)) return StartRefusal(error, created);

  RunSinks sinks(options, with_password, &files);
  RunRules rules;
  rules.polls = options.polls;
  rules.tick_ms = options.tick_ms;
  rules.with_store = files.db != nullptr;
  Pipeline pipeline(rules, &files.log, &sinks.failures, sinks.list);
  DriverSettings settings = SettingsOf(options, std::move(password.password));
  DriverAdapter adapter(&settings, &pipeline);
  HostRecord record;
  adapter.FillHostRecord(&record);
  pipeline.RunStarting();
  module.run()(&record);
  pipeline.RunEnding();
  adapter.RunReturned();
  // The password leaves memory with the driver's settings.
  std::fill(settings.password.begin(), settings.password.end(), '\0');
  status = pipeline.ExitStatus();
  files.log.HostMessage(pipeline.ClosingLine(StopCause(), status));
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
      std::fprintf(stderr, "kalvenor-host: %s\nTry 'kalvenor-host --help'.\n",
                   EscapeUndecodable(parsed.error).c_str());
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
  if (status == kUsageError || created.remove_at_end()) created.RemoveAll();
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
