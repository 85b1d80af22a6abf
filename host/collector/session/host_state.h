// The host's state during Run: its settings, where calls and lines go, and
// what the polls so far did. The record's pContext points at it; the
// session's parts (driver_callbacks, poll_lifecycle, store_delivery,
// calls_export, file_reopen) work on it.
#ifndef KALVENOR_HOST_SESSION_HOST_STATE_H_
#define KALVENOR_HOST_SESSION_HOST_STATE_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/reference/export/calls_csv_file.h"
#include "host/reference/log/log_sink.h"
#include "host/reference/log/trace_file.h"
#include "host/collector/session/http_status.h"
#include "host/collector/session/metrics_file.h"
#include "host/collector/session/poll_summary.h"
#include "host/reference/settings/options.h"
#include "host/collector/stores/call_batch.h"
#include "host/collector/stores/call_store.h"
#include "host/reference/system/files.h"
#include "host/reference/system/stop_signal.h"

namespace kalvenor::host {

struct HostState {
  // The settings. The record points at the server's and the path's texts,
  // so they must not change while Run runs.
  Options options;
  std::string password;  // loaded apart from the options; wiped when Run returns

  // Where things go; only the log is required.
  LogSink* log = nullptr;
  CallsCsvFile* csv = nullptr;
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
  CallBatch batch;                 // calls waiting to be stored, with distinct keys
  std::vector<CallRow> in_flight;  // a batch sent to the database, its answer not read yet
  int64_t pending_new = 0;         // new calls in a transaction the store holds until the poll ends
  bool db_failed = false;          // the database failed in this poll: no more tries until the next
  int64_t exported_rowid = 0;      // beside a database: the last stored call in the calls file
  HttpStatusReader http;
  bool received_wanted = true;  // the trace callback reads the received bytes
  std::chrono::steady_clock::time_point poll_started;
  bool db_file_gone = false;  // the database's path no longer names its file: the host ends
};

// Logs a failed write the first time it shows in a poll; the summary then
// names every one of them.
void RecordFailure(HostState* state, const std::string& text);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SESSION_HOST_STATE_H_
