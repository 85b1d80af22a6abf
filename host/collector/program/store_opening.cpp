#include "host/collector/program/store_opening.h"

#include <algorithm>
#include <vector>

#include "host/collector/stores/db_target.h"
#include "host/collector/stores/exchange_key.h"
#include "host/collector/stores/sqlite/call_store_sqlite.h"
#ifndef _WIN32
#include "host/collector/stores/background_store.h"
#endif
#include "host/reference/system/stop_signal.h"
#if KALVENOR_WITH_POSTGRES
#include "host/collector/stores/postgres/call_store_postgres.h"
#endif

namespace kalvenor::host {
namespace {

// The bound of the waits for another process's lock on the SQLite file, in
// each poll and at the start: the longest the host goes without calling
// back (docs/operations.md, "Readiness and the watchdog").
constexpr int kSqliteBusyMs = 5000;

bool IsSqlite(const Options& options) { return !options.db_path.empty() && !IsPostgresTarget(options.db_path); }

// The files of a SQLite database: the file itself and those SQLite opens
// beside it.
constexpr const char* kSqliteFiles[] = {"", "-journal", "-wal", "-shm"};

std::string LockRefusal(const std::string& db_path, bool busy, const std::string& error) {
  if (busy) return "the database " + db_path + " is in use: " + error + "; only one host may poll into one database";
  return "cannot open the database " + db_path + ": " + error;
}

#if KALVENOR_WITH_POSTGRES
StoreOpening OpenPostgres(const Options& options, const ExchangeKeys& exchange, LogSink* log,
                          std::unique_ptr<CallStore>* db, StoredCalls** stored, std::string* note,
                          std::string* error) {
  // Rows of earlier hosts: under the settings as written, and under the
  // canonical URL before a name was set.
  std::vector<std::string> former = {LiteralExchange(options.server, options.port, options.path)};
  if (exchange.key != exchange.canonical) former.push_back(exchange.canonical);
  // A database that cannot be reached yet (it may start after the host) is
  // tried again with a growing pause.
  std::unique_ptr<PostgresCallStore> store;
  for (int pause_s = 1;; pause_s = std::min(pause_s * 2, 60)) {
    store = std::make_unique<PostgresCallStore>();
    store->SetStopCheck(&StopSignalled);
    if (store->Open(options.db_path, exchange.key, error, former)) break;
    if (!store->unreachable()) {
      if (!options.log_path.empty()) log->HostMessage("kalvenor-host: " + *error);
      return StoreOpening::kRefused;
    }
    log->HostMessage("kalvenor-host: " + *error + "; trying again in " + std::to_string(pause_s) + " s");
    PauseUnlessStopped(pause_s * 1000);
    if (StopSignalled()) {
      log->HostMessage("kalvenor-host: stopped before the database could be reached");
      return StoreOpening::kStopped;
    }
  }
  *note = "the calls of this exchange are stored under the key \"" + exchange.key + "\"";
  const std::string moved = store->TakeNote();
  if (!moved.empty()) *note += "; " + moved;
  *stored = store.get();
  *db = std::move(store);
  return StoreOpening::kOpened;
}
#endif

}  // namespace

bool LockDatabase(const Options& options, ProcessLock* lock, CreatedFiles* created, std::string* error) {
  if (!IsSqlite(options)) return true;
  // SQLite opens its journal without a look at what it is; a FIFO there
  // would hold the host in a read.
  for (const char* suffix : kSqliteFiles) {
    if (*suffix == '\0') continue;  // the file itself: AcquireFile looks at it
    const std::string path = options.db_path + suffix;
    if (const std::string refusal = NotRegularFile(path, false); !refusal.empty()) {
      *error = "cannot open the database " + options.db_path + ": its file " + path + ": " + refusal;
      return false;
    }
  }
  bool busy = false;
  std::string cause;
  created->Note(options.db_path + ".lock");
  if (!lock->Acquire(options.db_path + ".lock", &busy, &cause)) {
    *error = LockRefusal(options.db_path, busy, cause);
    return false;
  }
  created->Note(options.db_path);
  if (!lock->AcquireFile("database", options.db_path, &busy, &cause)) {
    // Its own message names the database already.
    *error = busy ? LockRefusal(options.db_path, busy, cause) : cause;
    return false;
  }
  return true;
}

StoreOpening OpenCallStore(const Options& options, const ExchangeKeys& exchange, LogSink* log,
                           CreatedFiles* created, std::unique_ptr<CallStore>* db, StoredCalls** stored,
                           std::string* note, std::string* error) {
  if (options.db_path.empty()) return StoreOpening::kOpened;
  if (!IsSqlite(options)) {
#if KALVENOR_WITH_POSTGRES
    return OpenPostgres(options, exchange, log, db, stored, note, error);
#else
    static_cast<void>(exchange);
    static_cast<void>(log);
    *error = "this kalvenor-host is built without PostgreSQL: --db takes a SQLite file here";
    return StoreOpening::kRefused;
#endif
  }
  auto store = std::make_unique<SqliteCallStore>();
  for (const char* suffix : kSqliteFiles) created->Note(options.db_path + suffix);
  // The lock made the file when nothing stood there: then it is new.
  if (!store->Open(options.db_path, error, kSqliteBusyMs, created->Made(options.db_path))) {
    return store->disk_full() ? StoreOpening::kFull : StoreOpening::kRefused;
  }
  // That the file was upgraded to this host's tables, for the log.
  *note = store->TakeNote();
#ifdef _WIN32
  *stored = store.get();
  *db = std::move(store);
#else
  // Its batches are written beside the transfer.
  StoredCalls* inner = store.get();
  auto background = std::make_unique<BackgroundStore>(std::move(store), inner);
  *stored = background.get();
  *db = std::move(background);
#endif
  return StoreOpening::kOpened;
}

}  // namespace kalvenor::host
