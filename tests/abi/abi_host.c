/* A host for the Kalvenor module that knows nothing of the project's code:
 * the raw host that the Wine recording host shares (tests/raw_host) lays
 * the record out as raw machine words at the documented byte offsets of the
 * 32-bit layout and serves the callbacks with the documented conventions
 * (stdcall on i386, the platform's default on x86-64). This host loads the
 * module with dlopen, calls Run through a few lines of assembly that check
 * the stack and the callee-saved registers (abi_call.h), and runs it
 * against a server of its own on 127.0.0.1, checking what every callback
 * received. When a scenario fails, it prints the scenario's recording, in
 * the lines the Wine recording host writes.
 *
 * Usage: abi_host PATH/TO/Kalvenor.so
 * Exit status 0 when every check passed. */
#define _POSIX_C_SOURCE 200809L
#include <math.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "abi_call.h"
#include "abi_events.h"
#include "abi_server.h"
#include "tests/raw_host/module_loader.h"
#include "tests/raw_host/raw_host.h"
#include "tests/raw_host/raw_recording.h"
#include "tests/support/expected_texts_c.h"

#define TRACE_CAPACITY 16384
#define STOP_DEADLINE_SECONDS 20
#define MAX_SITES 8

typedef enum { STOP_AT_ONCE, STOP_AFTER_RESULT } StopMode;

typedef struct Host {
  const char* scenario;
  StopMode stop_mode;
  time_t deadline;
  int deadline_hit;
  int stop_calls;
  int results;
  int in_transfer;

  int user_calls;
  int password_calls;

  unsigned char received[TRACE_CAPACITY];
  size_t received_length;
  int received_calls;
  unsigned char sent[TRACE_CAPACITY];
  size_t sent_length;
  int sent_calls;

  /* Frame of each call site of fnStopRequested between polls: a caller that
   * does not let the callee remove its arguments drifts. */
  struct {
    uintptr_t site;
    uintptr_t frame;
  } sites[MAX_SITES];
  int site_count;
  int unbalanced;

  AbiEvents events;

  RawHost raw;
  /* Every callback of the scenario, for its failure message. The network's
   * timing sets how often fnStopRequested is asked, so only its answers 1
   * are written. */
  FILE* recording_file;
  RawRecording recording;
} Host;

static Host g_host;
/* The scenario running now, for the crash message. */
static const char* volatile g_running = "loading";

static void note_stack(uintptr_t site, uintptr_t frame) {
  int i;
  for (i = 0; i < g_host.site_count; ++i) {
    if (g_host.sites[i].site == site) {
      if (g_host.sites[i].frame != frame) ++g_host.unbalanced;
      return;
    }
  }
  if (g_host.site_count < MAX_SITES) {
    g_host.sites[g_host.site_count].site = site;
    g_host.sites[g_host.site_count].frame = frame;
    ++g_host.site_count;
  }
}

/* ---- What the callbacks received ---- */

/* A 12-byte value, or status -1 for a NULL address. */
static AbiStamp read_stamp(const unsigned char* bytes) {
  AbiStamp missing = {0.0, -1};
  return bytes != NULL ? abi_read_stamp(bytes) : missing;
}

static void keep_received(const RawEvent* event) {
  ++g_host.received_calls;
  if (event->bytes != NULL && g_host.received_length < TRACE_CAPACITY) {
    g_host.received[g_host.received_length++] = *event->bytes;
  }
}

static void keep_sent(const RawEvent* event) {
  const int32_t length = event->length;
  ++g_host.sent_calls;
  if (event->bytes != NULL && length > 0 && (size_t)length <= TRACE_CAPACITY - g_host.sent_length) {
    memcpy(g_host.sent + g_host.sent_length, event->bytes, (size_t)length);
    g_host.sent_length += (size_t)length;
  }
}

static int32_t stop_answer(const RawEvent* event) {
  struct timespec pause = {0, 1000000L};
  ++g_host.stop_calls;
  if (g_host.stop_mode == STOP_AT_ONCE) return 1;
  if (time(NULL) > g_host.deadline) {
    g_host.deadline_hit = 1;
    return 1;
  }
  if (g_host.in_transfer) return 0;
  note_stack(event->site, event->frame);
  if (g_host.results > 0) return 1;
  nanosleep(&pause, NULL); /* the loop's pace between polls is ours */
  return 0;
}

static void keep_call(const RawEvent* event) {
  AbiEvent* kept = abi_add_event(&g_host.events, ABI_CALL);
  if (kept == NULL) return;
  kept->call.kind = event->kind;
  kept->call.start_date = read_stamp(event->start_date);
  kept->call.start = read_stamp(event->start);
  kept->call.duration = read_stamp(event->duration);
  abi_copy_text(kept->call.number, event->number);
  kept->call.reserved = event->reserved;
  kept->call.amount = event->amount;
  abi_copy_text(kept->call.called, event->called);
}

static void keep_log(const RawEvent* event) {
  const char* text = event->text != NULL ? event->text : "";
  AbiEvent* kept;
  if (strcmp(text, KALVENOR_EXPECTED_SENDING) == 0) g_host.in_transfer = 1;
  if (strcmp(text, KALVENOR_EXPECTED_DONE) == 0 ||
      strncmp(text, KALVENOR_EXPECTED_FAILURE_HEAD, strlen(KALVENOR_EXPECTED_FAILURE_HEAD)) == 0) {
    g_host.in_transfer = 0;
  }
  kept = abi_add_event(&g_host.events, ABI_LOG);
  if (kept == NULL) return;
  kept->time = read_stamp(event->time);
  abi_copy_text(kept->text, event->text);
}

static void keep_result(const RawEvent* event) {
  AbiEvent* kept;
  ++g_host.results;
  g_host.in_transfer = 0;
  kept = abi_add_event(&g_host.events, ABI_RESULT);
  if (kept != NULL) kept->result = event->result;
}

static int32_t on_event(RawHost* raw, const RawEvent* event) {
  int32_t answer = 0;
  (void)raw;
  switch (event->callback) {
    case RAW_GET_USER:
      ++g_host.user_calls;
      break;
    case RAW_GET_PASSWORD:
      ++g_host.password_calls;
      break;
    case RAW_TRACE_RECEIVED:
      keep_received(event);
      break;
    case RAW_TRACE_SENT:
      keep_sent(event);
      break;
    case RAW_STOP_REQUESTED:
      answer = stop_answer(event);
      break;
    case RAW_CALL_RECORD:
      keep_call(event);
      break;
    case RAW_LOG:
      keep_log(event);
      break;
    case RAW_POLL_RESULT:
      keep_result(event);
      break;
    default:
      break;
  }
  RawRecordEvent(&g_host.recording, event, answer);
  return answer;
}

/* The raw host's own checks (pContext, capacities, the password's place,
 * the record unchanged) fail the scenario. */
static void on_failure(RawHost* raw, const char* what) {
  (void)raw;
  abi_check(0, g_host.scenario, what);
}

static const RawHooks kHooks = {on_event, on_failure};

/* ---- Running the module ---- */

typedef struct RunOutcome {
  double before; /* the host's clock around the call */
  double after;
} RunOutcome;

static RunOutcome run_module(void* run, const char* scenario, StopMode mode, const char* server,
                             const char* path, int32_t port, int32_t interval) {
  RawSettings settings;
  AbiCallState state;
  RunOutcome outcome;
  char what[160];
  int i;

  memset(&g_host, 0, sizeof g_host);
  g_host.scenario = scenario;
  g_running = scenario;
  g_host.stop_mode = mode;
  g_host.deadline = time(NULL) + STOP_DEADLINE_SECONDS;
  g_host.recording_file = tmpfile();
  if (g_host.recording_file == NULL) {
    printf("FAIL [%s] no temporary file for the recording\n", scenario);
    exit(1);
  }
  RawRecordingInit(&g_host.recording, g_host.recording_file, NULL, 1);
  settings.server = server;
  settings.path = path;
  settings.port = port;
  settings.interval = interval;
  settings.user = "abi-user";
  settings.password = "s3cret";
  RawHostBuild(&g_host.raw, &settings, &kHooks, &g_host);
  memset(&state, 0, sizeof state);

  outcome.before = abi_ole_now();
  abi_call_run(run, g_host.raw.record, &state);
  outcome.after = abi_ole_now();

  abi_check((int32_t)state.result == 0, scenario, "Run returned 0");
  snprintf(what, sizeof what, "the stack pointer is the same after Run (moved by %ld bytes)",
           (long)(state.sp_after - state.sp_before));
  abi_check(state.sp_after == state.sp_before, scenario, what);
  for (i = 0; i < ABI_SAVED_REGISTERS; ++i) {
    snprintf(what, sizeof what, "Run kept the callee-saved register %s", abi_saved_names[i]);
    abi_check(state.saved[i] == abi_saved_expected[i], scenario, what);
  }
  RawHostCheckUnchanged(&g_host.raw);
  abi_check(g_host.unbalanced == 0, scenario,
            "fnStopRequested was entered on the same stack frame at every call between polls");
  abi_check(!g_host.deadline_hit, scenario, "Run ended before the host's deadline");
  return outcome;
}

/* Runs one scenario; when one of its checks failed, prints what the
 * module's callbacks delivered. */
static void run_scenario(void (*scenario)(void*), void* run) {
  const int failures_before = abi_failures;
  char line[512];
  scenario(run);
  if (g_host.recording_file == NULL) return;
  if (abi_failures != failures_before) {
    printf("  the recording of [%s] (stop questions answered 0 left out):\n", g_host.scenario);
    rewind(g_host.recording_file);
    while (fgets(line, sizeof line, g_host.recording_file) != NULL) printf("  | %s", line);
  }
  RawRecordingFree(&g_host.recording);
  fclose(g_host.recording_file);
  g_host.recording_file = NULL;
  RawHostFree(&g_host.raw);
}

/* Every log carries a valid date-time to the whole second, taken while Run
 * ran. */
static void check_log_times(const char* scenario, const AbiEvents* events, RunOutcome outcome) {
  int i;
  char what[160];
  const double slack = 2.0 / 86400.0;
  for (i = 0; i < events->count; ++i) {
    const AbiEvent* event = &events->items[i];
    double seconds;
    if (event->kind != ABI_LOG) continue;
    seconds = event->time.value * 86400.0;
    snprintf(what, sizeof what, "log %d has a valid time to the second within the run (%.6f)", i,
             event->time.value);
    abi_check(event->time.status == 0 && fabs(seconds - floor(seconds + 0.5)) < 1e-3 &&
                  event->time.value >= outcome.before - slack &&
                  event->time.value <= outcome.after + slack,
              scenario, what);
  }
}

static const char kClosing[] = KALVENOR_EXPECTED_UNLOADING;

static void scenario_stop_at_once(void* run) {
  const char* scenario = "immediate stop";
  AbiExpected expected[1];
  RunOutcome outcome;
  outcome = run_module(run, scenario, STOP_AT_ONCE, "127.0.0.1", "/aoc", 9, 0);
  expected[0].kind = ABI_LOG;
  expected[0].text = kClosing;
  abi_check_sequence(scenario, &g_host.events, expected, 1);
  check_log_times(scenario, &g_host.events, outcome);
  abi_check(g_host.stop_calls == 1, scenario, "fnStopRequested was asked once");
  abi_check(g_host.user_calls == 0 && g_host.password_calls == 0, scenario,
            "no credentials were asked");
}

/* The lines of the body. Field k is the text between the k-th and the
 * (k+1)-th "|". */
#define LINE_VALID                                                                       \
  "CDR|1|2|2024-03-05 14:07:09|2024-03-05 14:09:39|5|6|7|8|9|10|11| 0915550123 |" \
  "38521555777|14|15|16|17|18|19|20|21|false|2:30|24|12,50|26|27"
#define LINE_DROPPED                                                                     \
  "CDR|1|2|2024-03-05 15:00:00|2024-03-05 15:01:00|5|6|7|8|9|10|11|0915550124|" \
  "38521555778|14|15|16|17|18|19|20|21|true|1:00|24|1,00|26|27"
#define LINE_LAST                                                                        \
  "Poziv \x9A\xE8\xF0|1|2|1999-12-31 23:59:59||5|6|7|8|9|10|11|+385 1 4800 000|"   \
  "0038599|14|15|16|17|18|19|20|21| FALSE |90|24|1234#5|26"

static const char kBody[] = LINE_VALID "\r\n" LINE_DROPPED "\n" "\r\n" LINE_LAST;

/* The request header with the value of Authorization masked, as the trace
 * must show it. */
static void mask_authorization(char* text) {
  char* line = strstr(text, "\r\nAuthorization:");
  if (line == NULL) return;
  line += strlen("\r\nAuthorization:");
  while (*line == ' ' || *line == '\t') ++line;
  for (; *line != '\0' && *line != '\r' && *line != '\n'; ++line) *line = '*';
}

static void scenario_poll(void* run) {
  const char* scenario = "poll";
  static char response[4096];
  static char request_seen[ABI_SERVER_MAX_REQUEST + 1];
  static AbiServer server_state;
  char url[128], request_line[160], host_line[64];
  RunOutcome outcome;
  AbiCall valid, last;
  int response_length, first_log_of_cycle = -1, i;
  const char* description_valid =
      "Broj: '21555777', Pozvano: '0915550123', Po\xE8" "etak: 05.03.2024 14:07:09, "
      "Kraj: 05.03.2024 14:09:39, Trajanje: 00:02:30, Iznos: 12.50";
  const char* description_empty =
      "Broj: ???, Pozvano: ???, Po\xE8" "etak: ???, Kraj: ???, Trajanje: ???, Iznos: 0.00";
  const char* description_last =
      "Broj: '0038599', Pozvano: '+385 1 4800 000', Po\xE8" "etak: 31.12.1999 23:59:59, "
      "Kraj: ???, Trajanje: 01:30:00, Iznos: 1234.50";
  char message_valid[512], message_empty[512], message_last[512];

  response_length = snprintf(response, sizeof response,
                             "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                             "Content-Length: %zu\r\nConnection: close\r\n\r\n%s",
                             sizeof kBody - 1, kBody);
  if (abi_server_start(&server_state, response, (size_t)response_length) != 0) {
    abi_check(0, scenario, "the local server starts");
    return;
  }
  outcome = run_module(run, scenario, STOP_AFTER_RESULT, "127.0.0.1", "/aoc/calls?day=1&prefix=385",
                       server_state.port, 0);
  abi_server_join(&server_state);

  /* What went over the wire. */
  abi_check(server_state.served, scenario, "the server answered one request");
  snprintf(request_line, sizeof request_line, "GET /aoc/calls?day=1 HTTP/1.1\r\n");
  abi_check(strncmp(server_state.request, request_line, strlen(request_line)) == 0, scenario,
            "the request line is GET /aoc/calls?day=1 (the prefix clause is not sent)");
  snprintf(host_line, sizeof host_line, "\r\nHost: 127.0.0.1:%d\r\n", server_state.port);
  abi_check(strstr(server_state.request, host_line) != NULL, scenario, "the Host header");
  abi_check(strstr(server_state.request, "\r\nAuthorization: Basic YWJpLXVzZXI6czNjcmV0\r\n") !=
                NULL,
            scenario, "Basic credentials abi-user:s3cret on the wire");

  /* The trace: every received byte by itself, the sent header masked. */
  abi_check(g_host.received_length == (size_t)response_length &&
                g_host.received_calls == response_length &&
                memcmp(g_host.received, response, (size_t)response_length) == 0,
            scenario, "fnTraceReceived got the response byte by byte");
  memcpy(request_seen, server_state.request, server_state.request_length + 1);
  mask_authorization(request_seen);
  abi_check(g_host.sent_calls == 1 && g_host.sent_length == server_state.request_length &&
                memcmp(g_host.sent, request_seen, g_host.sent_length) == 0,
            scenario, "fnTraceSent got the request header in one block, Authorization masked");

  /* Credentials; the raw host checks their capacity of 255 and the
   * password's place behind the user name and ':' at every call. */
  abi_check(g_host.user_calls == 1 && g_host.password_calls == 1, scenario,
            "user and password were asked once each");

  /* The log: times first, then the pieces, then the sequence. */
  check_log_times(scenario, &g_host.events, outcome);
  for (i = 0; i < g_host.events.count; ++i) {
    if (g_host.events.items[i].kind == ABI_LOG &&
        strcmp(g_host.events.items[i].text, KALVENOR_EXPECTED_CONNECTING) == 0) {
      first_log_of_cycle = i;
      break;
    }
  }
  abi_check(first_log_of_cycle > 0 && first_log_of_cycle + 1 < g_host.events.count &&
                g_host.events.items[first_log_of_cycle + 1].time.value ==
                    g_host.events.items[first_log_of_cycle].time.value,
            scenario, "the URL is logged with the time of the connection message");
  abi_check(g_host.events.count > 0 && g_host.events.items[0].kind == ABI_LOG &&
                g_host.events.items[0].time.value - outcome.before > 0.5 / 86400.0,
            scenario, "the first poll comes when more than nInterval (0) seconds have passed");
  abi_check_and_drop_pieces(scenario, &g_host.events, sizeof kBody - 1, 3);

  memset(&valid, 0, sizeof valid);
  valid.kind = 105;
  valid.start_date.value = abi_ole_date(2024, 3, 5, 0, 0, 0);
  valid.start.value = abi_ole_date(2024, 3, 5, 14, 7, 9);
  valid.duration.value = 150.0 / 86400.0;
  strcpy(valid.number, "21555777");
  valid.reserved = 0;
  valid.amount = 12.5;
  strcpy(valid.called, "0915550123");
  memset(&last, 0, sizeof last);
  last.kind = 105;
  last.start_date.value = abi_ole_date(1999, 12, 31, 0, 0, 0);
  last.start.value = abi_ole_date(1999, 12, 31, 23, 59, 59);
  last.duration.value = 5400.0 / 86400.0;
  strcpy(last.number, "0038599");
  last.reserved = 0;
  last.amount = 1234.5;
  strcpy(last.called, "+385 1 4800 000");

  snprintf(url, sizeof url, "http://127.0.0.1:%d/aoc/calls?day=1", server_state.port);
  snprintf(message_valid, sizeof message_valid, KALVENOR_EXPECTED_VALID_HEAD "%s", description_valid);
  snprintf(message_empty, sizeof message_empty, KALVENOR_EXPECTED_INVALID_HEAD "%s",
           description_empty);
  snprintf(message_last, sizeof message_last, KALVENOR_EXPECTED_VALID_HEAD "%s", description_last);
  {
    const AbiExpected expected[] = {
        {ABI_LOG, KALVENOR_EXPECTED_CHECK, NULL, 0},
        {ABI_LOG, KALVENOR_EXPECTED_CONNECTING, NULL, 0},
        {ABI_LOG, url, NULL, 0},
        {ABI_LOG, KALVENOR_EXPECTED_SENDING, NULL, 0},
        {ABI_LOG, KALVENOR_EXPECTED_PACKET_HEAD LINE_VALID, NULL, 0},
        {ABI_LOG, message_valid, NULL, 0},
        {ABI_CALL, NULL, &valid, 0},
        {ABI_LOG, KALVENOR_EXPECTED_PACKET_HEAD LINE_DROPPED, NULL, 0},
        {ABI_LOG, KALVENOR_EXPECTED_PACKET_HEAD, NULL, 0},
        {ABI_LOG, message_empty, NULL, 0},
        {ABI_LOG, "()", NULL, 0},
        {ABI_LOG, KALVENOR_EXPECTED_PACKET_HEAD LINE_LAST, NULL, 0},
        {ABI_LOG, message_last, NULL, 0},
        {ABI_CALL, NULL, &last, 0},
        {ABI_LOG, KALVENOR_EXPECTED_DONE, NULL, 0},
        {ABI_RESULT, NULL, NULL, 0},
        {ABI_LOG, kClosing, NULL, 0},
    };
    abi_check_sequence(scenario, &g_host.events, expected,
                       (int)(sizeof expected / sizeof expected[0]));
  }
}

static void scenario_refused(void* run) {
  const char* scenario = "connection refused";
  RunOutcome outcome;
  char url[128];
  int port = abi_closed_port();
  if (port <= 0) {
    abi_check(0, scenario, "a closed port on 127.0.0.1 was found");
    return;
  }
  outcome = run_module(run, scenario, STOP_AFTER_RESULT, "HTTP://127.0.0.1", "", port, 0);
  snprintf(url, sizeof url, "HTTP://127.0.0.1:%d/", port);
  check_log_times(scenario, &g_host.events, outcome);
  abi_check(g_host.received_length == 0 && g_host.sent_calls == 0, scenario,
            "nothing went over the wire, so nothing was traced");
  {
    const AbiExpected expected[] = {
        {ABI_LOG, KALVENOR_EXPECTED_CHECK, NULL, 0},
        {ABI_LOG, KALVENOR_EXPECTED_CONNECTING, NULL, 0},
        {ABI_LOG, url, NULL, 0},
        {ABI_LOG, KALVENOR_EXPECTED_SENDING, NULL, 0},
        {ABI_LOG,
         KALVENOR_EXPECTED_FAILURE_HEAD "7) " KALVENOR_EXPECTED_ERROR_CONNECT,
         NULL, 0},
        {ABI_RESULT, NULL, NULL, 1},
        {ABI_LOG, kClosing, NULL, 0},
    };
    abi_check_sequence(scenario, &g_host.events, expected,
                       (int)(sizeof expected / sizeof expected[0]));
  }
}

/* A convention mismatch often ends in a crash: say where, then fail. */
static void on_crash(int signal_number) {
  static const char prefix[] = "FAIL crashed with a signal in scenario: ";
  const char* name = g_running;
  (void)signal_number;
  if (write(STDOUT_FILENO, prefix, sizeof prefix - 1) < 0 ||
      write(STDOUT_FILENO, name, strlen(name)) < 0 || write(STDOUT_FILENO, "\n", 1) < 0) {
    _exit(3);
  }
  _exit(3);
}

static void catch_crashes(void) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_crash;
  sigaction(SIGSEGV, &action, NULL);
  sigaction(SIGBUS, &action, NULL);
  sigaction(SIGILL, &action, NULL);
  sigaction(SIGFPE, &action, NULL);
}

int main(int argc, char** argv) {
  Module module;
  void (*run_function)(void);
  void* run;
  char error[512];
  setvbuf(stdout, NULL, _IOLBF, 0);
  catch_crashes();
  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH/TO/Kalvenor.so\n", argv[0]);
    return 2;
  }
  if (ModuleLoad(argv[1], &module, error, sizeof error) != 0) {
    printf("FAIL %s\n", error);
    return 1;
  }
  run_function = ModuleFunction(&module, "Run");
  if (run_function == NULL) {
    printf("FAIL the module exports no Run\n");
    ModuleUnload(&module);
    return 1;
  }
  memcpy(&run, &run_function, sizeof run);
  printf("ABI host: %u-bit words, module %s\n", (unsigned)(sizeof(void*) * 8), argv[1]);
  run_scenario(scenario_stop_at_once, run);
  run_scenario(scenario_poll, run);
  run_scenario(scenario_refused, run);
  abi_check(ModuleUnload(&module) == 0, "unloading", "the module was unloaded");
  if (abi_failures != 0) {
    printf("ABI host: %d check(s) failed\n", abi_failures);
    return 1;
  }
  printf("ABI host: all checks passed\n");
  return 0;
}
