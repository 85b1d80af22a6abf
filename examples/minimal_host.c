/* minimal_host.c: the smallest complete host of the Kalvenor driver module.
 *
 * It loads the module, fills a HostRecord (include/kalvenor.h), serves every
 * callback and calls Run, which polls the AOC server until fnStopRequested
 * answers nonzero: here, once N polls have ended.
 *
 *   KALVENOR_PASSWORD=secret minimal_host --module build/native/bin/Kalvenor.so \
 *       --server 127.0.0.1 --port 8080 --path '/calls?day=1' --user aoc [--polls N] [--interval S]
 *
 * The password comes from the environment (empty when unset), never from the
 * command line, where every user of the machine can read it. Log messages
 * are printed as the driver sends them, code page 1250 bytes, not converted
 * (on a UTF-8 terminal pipe the output through `iconv -f CP1250`); each
 * delivered call is one "call:" line.
 *
 * Exit status: 0 when the last poll succeeded, 1 when it failed, 2 for a bad
 * command line or a module that does not load. */
#if !defined(_WIN32)
#  define _POSIX_C_SOURCE 200809L /* nanosleep */
#endif
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kalvenor.h"
#include "kalvenor_texts.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

/* What the callbacks share; the record's pContext points at it. */
typedef struct Host {
  const char* user;
  const char* password;
  int polls_wanted, polls_done, last_result;
  int poll_running; /* from the log's KALVENOR_TEXT_CHECK to fnPollResult */
  long calls, bytes_received, bytes_sent;
} Host;

/* A date-time counts days since 30 December 1899 in local time (before that
 * day the whole days are negative while the fraction counts forward). Read
 * as seconds since 1970 in UTC, gmtime gives back its wall-clock fields. */
static void FormatDateTime(const KalvenorDateTime* value, char* out, size_t size) {
  const double days = value != NULL ? trunc(value->dValue) : 0.0;
  time_t seconds;
  struct tm* fields;
  snprintf(out, size, "(none)");
  if (value == NULL || value->nStatus != KALVENOR_STATUS_VALID) return;
  seconds = (time_t)((days - 25569.0) * 86400.0 + round(fabs(value->dValue - days) * 86400.0));
  fields = gmtime(&seconds);
  if (fields != NULL) strftime(out, size, "%Y-%m-%d %H:%M:%S", fields);
}

/* fnGetUser and fnGetPassword write their text, NUL included, into the
 * buffer (255 bytes); the return value is ignored. */
static int32_t CopyText(const char* text, char* buffer, int32_t capacity) {
  if (buffer != NULL && capacity > 0) snprintf(buffer, (size_t)capacity, "%s", text);
  return 0;
}
static int32_t KALVENOR_CALLBACK OnGetUser(void* context, char* buffer, int32_t capacity) {
  return CopyText(((Host*)context)->user, buffer, capacity);
}
static int32_t KALVENOR_CALLBACK OnGetPassword(void* context, char* buffer, int32_t capacity) {
  return CopyText(((Host*)context)->password, buffer, capacity);
}

/* The trace: each received byte alone, each sent block (credentials masked).
 * A host may write them to a trace file; this one counts them. */
static int32_t KALVENOR_CALLBACK OnTraceReceived(void* context, const unsigned char* byte) {
  (void)byte;
  ((Host*)context)->bytes_received += 1;
  return 0;
}
static int32_t KALVENOR_CALLBACK OnTraceSent(void* context, const unsigned char* block, int32_t length) {
  (void)block;
  ((Host*)context)->bytes_sent += length;
  return 0;
}

/* Asked between polls without pause, and during a transfer from libcurl's
 * progress callback: inside a poll answer at once, between polls pace the
 * loop. Nonzero ends Run. */
static int32_t KALVENOR_CALLBACK OnStopRequested(void* context) {
  Host* host = (Host*)context;
  if (host->poll_running) return 0;
  if (host->polls_done >= host->polls_wanted) return 1;
#if defined(_WIN32)
  Sleep(50);
#else
  {
    const struct timespec pause = {0, 50 * 1000000L};
    nanosleep(&pause, NULL);
  }
#endif
  return 0;
}

/* One call. Texts and values belong to the driver and are valid only during
 * the call: a host that keeps them copies them. nKind and nReserved are
 * always KALVENOR_CALL_KIND and KALVENOR_CALL_RESERVED; pStartDate is the
 * start's day at midnight. */
static int32_t KALVENOR_CALLBACK OnCallRecord(void* context, int32_t kind, const KalvenorDateTime* start_date,
                                              const KalvenorDateTime* start, const KalvenorDateTimeSpan* duration,
                                              const char* number, int32_t reserved, double amount,
                                              const char* called) {
  char when[32];
  (void)kind;
  (void)start_date;
  (void)reserved;
  ((Host*)context)->calls += 1;
  FormatDateTime(start, when, sizeof when);
  printf("call: number %s called %s start %s duration %.0f s amount %.2f\n", number, called, when,
         duration != NULL ? duration->dValue * 86400.0 : 0.0, amount);
  return 0;
}

static int32_t KALVENOR_CALLBACK OnLog(void* context, const KalvenorDateTime* time, const char* text) {
  char when[32];
  if (text != NULL && strcmp(text, KALVENOR_TEXT_CHECK) == 0) ((Host*)context)->poll_running = 1;
  FormatDateTime(time, when, sizeof when);
  printf("%s log: %s\n", when, text);
  return 0;
}

/* 0: the poll succeeded; 1: it failed (no connection, a transfer error, an
 * HTTP status of 400 or more). kalvenor-host also reads the status line in
 * the trace, since a redirect (3xx) is no failure to libcurl. */
static int32_t KALVENOR_CALLBACK OnPollResult(void* context, int32_t result) {
  Host* host = (Host*)context;
  host->poll_running = 0;
  host->polls_done += 1;
  host->last_result = result;
  printf("poll: %s\n", result == 0 ? "succeeded" : "failed");
  return 0;
}

/* Loads the module and finds its one export, Run (undecorated). */
static KalvenorRunFn LoadRun(const char* path) {
  KalvenorRunFn run = NULL;
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(path);
  FARPROC address = module != NULL ? GetProcAddress(module, "Run") : NULL;
  if (address == NULL) fprintf(stderr, "cannot load Run from %s (error %lu)\n", path, GetLastError());
#else
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  void* address = module != NULL ? dlsym(module, "Run") : NULL;
  if (address == NULL) fprintf(stderr, "cannot load Run from %s: %s\n", path, dlerror());
#endif
  if (address != NULL) memcpy(&run, &address, sizeof run); /* ISO C casts no data pointer to a function */
  return run;
}

int main(int argc, char** argv) {
  const char *module = NULL, *server = NULL, *path = "/", *user = "", *password;
  int port = 80, interval = 0, i;
  Host host = {0};
  HostRecord record;
  KalvenorRunFn run;

  for (i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--module") == 0) module = argv[i + 1];
    else if (strcmp(argv[i], "--server") == 0) server = argv[i + 1];
    else if (strcmp(argv[i], "--port") == 0) port = atoi(argv[i + 1]);
    else if (strcmp(argv[i], "--path") == 0) path = argv[i + 1];
    else if (strcmp(argv[i], "--user") == 0) user = argv[i + 1];
    else if (strcmp(argv[i], "--polls") == 0) host.polls_wanted = atoi(argv[i + 1]);
    else if (strcmp(argv[i], "--interval") == 0) interval = atoi(argv[i + 1]);
    else break;
  }
  if (i != argc || module == NULL || server == NULL) {
    fprintf(stderr, "usage: %s --module FILE --server HOST [--port N] [--path PATH] [--user NAME]"
                    " [--polls N] [--interval SECONDS]; the password in KALVENOR_PASSWORD\n", argv[0]);
    return 2;
  }
  password = getenv("KALVENOR_PASSWORD");
  host.user = user;
  host.password = password != NULL ? password : "";
  if (host.polls_wanted < 1) host.polls_wanted = 1;
  host.last_result = 1;

  /* Reserved words stay 0. strServer and strPath stand for the host's text
   * objects: one word that points at NUL-terminated characters. */
  memset(&record, 0, sizeof record);
  record.pContext = &host;
  record.fnGetUser = OnGetUser;
  record.fnGetPassword = OnGetPassword;
  record.fnTraceReceived = OnTraceReceived;
  record.fnTraceSent = OnTraceSent;
  record.fnStopRequested = OnStopRequested;
  record.fnCallRecord = OnCallRecord;
  record.fnLog = OnLog;
  record.fnPollResult = OnPollResult;
  record.nInterval = interval; /* a poll once more than this many seconds have passed; -1: at once */
  record.strServer = server;
  record.strPath = path;
  record.nPort = port;

  run = LoadRun(module);
  if (run == NULL) return 2;
  run(&record); /* returns 0 once fnStopRequested answered nonzero */
  printf("%ld calls in %d polls; trace: %ld bytes received, %ld bytes sent\n", host.calls, host.polls_done,
         host.bytes_received, host.bytes_sent);
  return host.last_result == 0 ? 0 : 1;
}
