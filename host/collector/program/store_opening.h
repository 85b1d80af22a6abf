// Opening the database that --db names, as a step of the host's start: the
// SQLite file locked before anything is written, then the store opened once
// the log is, a PostgreSQL server that cannot be reached yet tried again
// with a growing pause.
#ifndef KALVENOR_HOST_PROGRAM_STORE_OPENING_H_
#define KALVENOR_HOST_PROGRAM_STORE_OPENING_H_

#include <memory>
#include <string>

#include "host/reference/log/log_sink.h"
#include "host/collector/program/created_files.h"
#include "host/reference/settings/options.h"
#include "host/collector/stores/call_store.h"
#include "host/reference/export/stored_calls.h"
#include "host/reference/system/files.h"

namespace kalvenor::host {

// One host per SQLite database: its lock file and the file itself locked
// (the file itself because a hard link names it too), the files made noted
// in created. Nothing to do for PostgreSQL, which many hosts share, or
// without --db. False with the message of a set-up error.
bool LockDatabase(const Options& options, ProcessLock* lock, CreatedFiles* created, std::string* error);

// The exchange's key in a shared database: the name the operator set, else
// the server's canonical URL.
struct ExchangeKeys {
  std::string key;
  std::string canonical;
};

enum class StoreOpening {
  kOpened,   // *db is the store (null without --db); *note is for the log
  kStopped,  // a stop came while an unreachable database was waited for
  kRefused,  // *error says what a person must fix (a set-up error)
  kFull,     // *error says that the SQLite file's file system is full: a fault
             // that heals once room is made
};

// Opens the store --db names. Each try at an unreachable PostgreSQL server
// is logged, with the pause before the next; a refusal is logged too, since
// a service's standard error may go nowhere.
// *stored is what the store answers a calls file (the same object as *db).
StoreOpening OpenCallStore(const Options& options, const ExchangeKeys& exchange, LogSink* log,
                           CreatedFiles* created, std::unique_ptr<CallStore>* db, StoredCalls** stored,
                           std::string* note, std::string* error);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_PROGRAM_STORE_OPENING_H_
