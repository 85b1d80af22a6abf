// kalvenor-host: loads the Kalvenor driver module, serves its callbacks and
// polls an AOC server with it until a signal or a poll limit stops it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "host/export/calls_csv_file.h"
#include "host/stores/sqlite/call_store_sqlite.h"
#ifndef _WIN32
#include "host/stores/background_store.h"
#endif
#include "host/stores/db_target.h"
#include "host/stores/exchange_key.h"
#if KALVENOR_WITH_POSTGRES
#include "host/stores/postgres/call_store_postgres.h"
#endif
#include "host/session/callbacks.h"
#include "host/system/command_line.h"
#include "host/program/created_files.h"
#include "host/system/files.h"
#include "host/log/log_sink.h"
#include "host/program/metrics_file.h"
#include "host/system/module_loader.h"
#include "host/program/options.h"
#include "host/system/service_notify.h"
#include "host/program/start_line.h"
#include "host/system/stop_signal.h"
#include "host/log/trace_file.h"
#include "host/program/url_check.h"
#ifdef _WIN32
#include "host/program/windows_service.h"
#endif

#ifndef KALVENOR_HOST_VERSION
#define KALVENOR_HOST_VERSION "unknown"
#endif

namespace {

constexpr int kUsageError = 2;

int SetupError(const std::string& message) {
  std::fprintf(stderr, "kalvenor-host: %s\n", message.c_str());
  kalvenor::host::NotifyFatal(message);
  return kUsageError;
}


int Main(const std::vector<std::string>& args, kalvenor::host::CreatedFiles* created) {
  using namespace kalvenor::host;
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
  const Options& options = parsed.options;

  PasswordResult password = LoadPassword(options.password_file, std::getenv("KALVENOR_PASSWORD"));
  if (!password.ok) return SetupError(password.error);

  const std::string module_path = options.module_path.empty() ? DefaultModulePath() : options.module_path;
  if (module_path.empty()) return SetupError("cannot find the folder of this program; give --module PATH");
  Module module;
  std::string error;
  if (!module.Load(module_path, &error)) return SetupError(error);
  // After the module: on Windows the parser is the libcurl DLL it loaded.
  const std::string url_refusal = RequestUrlRefusal(options);
  if (!url_refusal.empty()) return SetupError(url_refusal);

  // The exchange as the shared database's key and the metrics' label name
  // it: the name the operator set, else the server's canonical URL.
  const std::string name_problem = options.exchange.empty() ? "" : CheckExchangeName(options.exchange);
  if (!name_problem.empty()) return SetupError(name_problem);
  const std::string canonical = CanonicalExchange(options.server, options.port, options.path);
  const std::string exchange = options.exchange.empty() ? canonical : options.exchange;

  // Before any write: a closed standard output must give a write error, not
  // end the process.
  if (!InstallStopSignals()) return SetupError("cannot install the signal handlers");

  // One host per SQLite database: the lock is taken before anything is
  // written. Many hosts may share a PostgreSQL database.
  const bool postgres = !options.db_path.empty() && IsPostgresTarget(options.db_path);
  ProcessLock db_lock;
  bool busy = false;
  if (!options.db_path.empty() && !postgres) created->Note(options.db_path + ".lock");
  if (!options.db_path.empty() && !postgres && !db_lock.Acquire(options.db_path + ".lock", &busy, &error)) {
    if (busy) {
      return SetupError("the database " + options.db_path + " is in use: " + error +
                        "; only one host may poll into one database");
    }
    return SetupError("cannot open the database " + options.db_path + ": " + error);
  }
  // And on the file itself, which a hard link names too.
  if (!options.db_path.empty() && !postgres) {
    created->Note(options.db_path);
    if (!db_lock.AcquireFile("database", options.db_path, &busy, &error)) {
      if (busy) {
        return SetupError("the database " + options.db_path + " is in use: " + error +
                          "; only one host may poll into one database");
      }
      return SetupError("cannot open the database " + options.db_path + ": " + error);
    }
  }
  // Checked before the log is opened, like the settings: a folder that
  // cannot take the file leaves no file behind.
  MetricsFile metrics;
  if (!options.metrics_path.empty() && !metrics.Open(options.metrics_path, exchange, &error)) {
    return SetupError(error);
  }
  LogSink log;
  created->Note(options.log_path);
  if (!options.log_path.empty() && !log.Open(options.log_path, &error)) return SetupError(error);

  CsvCallStore csv;
  std::unique_ptr<CallStore> db;
  TraceFile trace;
  std::string csv_note;
  std::string db_note;
  if (postgres) {
#if KALVENOR_WITH_POSTGRES
    // Rows of earlier hosts: under the settings as written, and under the
    // canonical URL before a name was set.
    std::vector<std::string> former = {LiteralExchange(options.server, options.port, options.path)};
    if (exchange != canonical) former.push_back(canonical);
    // A database that cannot be reached yet (it may start after the host)
    // is tried again with a growing pause; what a person must fix ends the
    // host with the set-up status, in the log as on standard error.
    std::unique_ptr<PostgresCallStore> store;
    for (int pause_s = 1;; pause_s = std::min(pause_s * 2, 60)) {
      store = std::make_unique<PostgresCallStore>();
      store->SetStopCheck(&StopSignalled);
      if (store->Open(options.db_path, exchange, &error, former)) break;
      if (!store->unreachable()) {
        if (!options.log_path.empty()) log.HostMessage("kalvenor-host: " + error);
        return SetupError(error);
      }
      log.HostMessage("kalvenor-host: " + error + "; trying again in " + std::to_string(pause_s) + " s");
      PauseUnlessStopped(pause_s * 1000);
      if (StopSignalled()) {
        log.HostMessage("kalvenor-host: stopped before the database could be reached");
        return 0;
      }
    }
    db_note = "the calls of this exchange are stored under the key \"" + exchange + "\"";
    const std::string moved = store->TakeNote();
    if (!moved.empty()) db_note += "; " + moved;
    db = std::move(store);
#else
    return SetupError("this kalvenor-host is built without PostgreSQL: --db takes a SQLite file here");
#endif
  } else if (!options.db_path.empty()) {
    auto store = std::make_unique<SqliteCallStore>();
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) created->Note(options.db_path + suffix);
    if (!store->Open(options.db_path, &error)) return SetupError(error);
    db_note = store->TakeNote();
#ifdef _WIN32
    db = std::move(store);
#else
    // Its batches are written beside the transfer.
    db = std::make_unique<BackgroundStore>(std::move(store));
#endif
  }
  if (options.calls_path != "-") created->Note(options.calls_path);
  created->Note(options.trace_path);
  if (!options.calls_path.empty() && !csv.Open(options.calls_path, &error, &csv_note)) return SetupError(error);
  if (!options.trace_path.empty() && !trace.Open(options.trace_path, &error)) return SetupError(error);

  HostState state;
  state.server = options.server;
  state.path = options.path;
  state.port = options.port;
  state.interval = options.interval;
  state.user = options.user;
  state.password = std::move(password.password);
  state.polls_limit = options.polls;
  state.tick_ms = options.tick_ms;
  state.log_path = options.log_path;
  state.log = &log;
  state.csv = options.calls_path.empty() ? nullptr : &csv;
  state.db = db.get();
  state.trace = options.trace_path.empty() ? nullptr : &trace;
  state.metrics = options.metrics_path.empty() ? nullptr : &metrics;
  if (!options.db_path.empty() && !postgres) {
    state.db_file = &db_lock;
    state.db_file_path = options.db_path;
  }

  // The start line shows the database with any secret masked.
  Options shown = options;
  shown.db_path = MaskSecrets(options.db_path);
  log.HostMessage(FormatStartLine(KALVENOR_HOST_VERSION, shown, module_path, !state.password.empty(),
                                  std::time(nullptr)));
  if (!db_note.empty()) log.HostMessage("kalvenor-host: " + db_note);
  if (!csv_note.empty()) log.HostMessage("kalvenor-host: " + csv_note);
  if (state.csv != nullptr && state.db != nullptr && !StartCallsExport(&state, &error)) return SetupError(error);

  HostRecord record;
  FillHostRecord(&state, &record);
  NotifyReady();
  module.run()(&record);
  NotifyStopping();
  FinishOpenPoll(&state);
  // The password leaves memory with the host's state.
  std::fill(state.password.begin(), state.password.end(), '\0');
  const int status = ExitStatus(state);
  log.HostMessage(ClosingLine(state, StopCause(), status));
  return status;
}

int MainOrError(const std::vector<std::string>& args) {
  // Every file is closed when Main returns; a refusal then removes the ones
  // this run made.
  kalvenor::host::CreatedFiles created;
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

int main(int argc, char** argv) {
  const std::vector<std::string> args = kalvenor::host::CommandLineArguments(argc, argv);
#ifdef _WIN32
  int status = 0;
  if (kalvenor::host::RunServiceCommand(args, &MainOrError, &status)) return status;
#endif
  return MainOrError(args);
}
