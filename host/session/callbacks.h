// The host's state record and the callbacks it serves to the driver. The
// record's pContext points at the HostState; every callback catches all
// exceptions, since it is called from C through the module.
#ifndef KALVENOR_HOST_CALLBACKS_H_
#define KALVENOR_HOST_CALLBACKS_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/export/calls_csv_file.h"
#include "host/stores/call_batch.h"
#include "host/stores/call_store.h"
#include "host/system/files.h"
#include "host/session/http_status.h"
#include "host/log/log_sink.h"
#include "host/program/metrics_file.h"
#include "host/session/poll_summary.h"
#include "host/system/stop_signal.h"
#include "host/log/trace_file.h"
#include "kalvenor.h"

namespace kalvenor::host {

struct HostState {
  // Settings the driver reads through the record; they outlive Run.
  std::string server;
  std::string path;
  int port = 80;
  int interval = 60;
  std::string user;
  std::string password;
  int polls_limit = 0;  // 0: no limit
  int tick_ms = 200;

  std::string log_path;  // empty: the log goes to standard error

  // Where things go; only the log is required.
  LogSink* log = nullptr;
  CsvCallStore* csv = nullptr;
  CallStore* db = nullptr;
  TraceFile* trace = nullptr;
  MetricsFile* metrics = nullptr;
  // A SQLite database: the lock that holds its file open and its path, to
  // find a file deleted or replaced under the host.
  const ProcessLock* db_file = nullptr;
  std::string db_file_path;

  // The stop signal, the request to reopen the files and the pause between
  // polls (replaced in tests).
  bool (*stop_signalled)() = &StopSignalled;
  bool (*reopen_requested)() = &TakeReopenRequest;
  void (*pause)(int milliseconds) = &PauseUnlessStopped;

  // What happened so far.
  bool poll_running = false;
  int polls_done = 0;
  int polls_failed = 0;
  PollStats stats;
  CallBatch batch;          // calls waiting to be stored, with distinct keys
  std::vector<CallRow> in_flight;  // a batch sent to the database, its answer not read yet
  int64_t pending_new = 0;  // new calls in a transaction the store holds until the poll ends
  bool db_failed = false;   // the database failed in this poll: no more tries until the next
  int64_t exported_rowid = 0;  // beside a database: the last stored call in the calls file
  HttpStatusReader http;
  bool received_wanted = true;  // the trace callback reads the received bytes
  std::chrono::steady_clock::time_point poll_started;
  bool db_file_gone = false;  // the database's path no longer names its file: the host ends
};

// Zeroes the record, then fills the settings and every callback slot, with
// pContext pointing at state. The record reads state's texts, so state must
// not change them while Run runs.
void FillHostRecord(HostState* state, HostRecord* record);

// Ends a poll that the driver left open (Run returned without its result):
// stores the waiting batch and flushes the files.
void FinishOpenPoll(HostState* state);

// Beside a database, the calls file holds each stored call once, in the
// order they were stored, and the database records how far (the export
// mark). At start, bytes past the mark (written by a run that was stopped
// before it could record them) are cut back, and every call stored since
// the mark is written; a calls file new to the database starts with the
// calls stored from now on when it holds no row yet, and is refused when it
// does. False with a message when the database cannot be read, the file
// cannot be cut back or it is refused.
bool StartCallsExport(HostState* state, std::string* error);

// Writes the calls stored since the export mark to the calls file, syncs it
// and moves the mark; a failure is logged and the calls are written at the
// next poll.
void ExportNewCalls(HostState* state);

// Opens the log, the trace and the calls file anew and logs that it did,
// and why (SIGHUP, for log rotation, or a file that moved).
void ReopenFiles(HostState* state, const std::string& why = "SIGHUP");

// Which of the log, the trace and the calls file no longer stand under
// their names (deleted, renamed away or replaced), as a text for the log;
// empty when all do.
std::string MovedFiles(const HostState& state);

// The host's line for a poll answered with a redirect (3xx): the status, the
// Location it carried, that redirects are not followed and which --server to
// set. A Location that is a path is taken on the server polled now (server
// and port as the host holds them).
std::string FormatRedirectNote(int status, const std::string& location, const std::string& server, int port);

// 1 when the database file was deleted or replaced while the host ran.
// With --once or --polls: 1 when a poll failed, or when fewer polls ran than
// asked for without a stop being requested; 0 otherwise. Without a limit the
// host runs until it is asked to stop, and that is a success: every poll has
// reported its own result in the log.
int ExitStatus(const HostState& state);

// The host's own last line, once Run has returned: what ended it, after how
// many polls, and the exit status, e.g. "kalvenor-host: stopped by SIGTERM
// after 12 polls; exit status 0". stop_cause is StopCause().
std::string ClosingLine(const HostState& state, const std::string& stop_cause, int exit_status);

// Copies text into the driver's buffer within capacity, NUL included,
// truncating if needed; writes nothing when there is no room at all.
int32_t CopyCredential(const std::string& text, char* buffer, int32_t capacity);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_CALLBACKS_H_
