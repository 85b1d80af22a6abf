/* A host for the Kalvenor module that knows nothing of the project's code:
 * it lays the record out as raw machine words at the documented byte offsets
 * of the 32-bit layout (word X/4, a word being sizeof(void*) bytes), defines
 * its callbacks with the documented conventions (stdcall on i386, the
 * platform's default on x86-64), loads the module with dlopen and runs it
 * against a server of its own on 127.0.0.1.
 *
 * Usage: abi_host PATH/TO/Kalvenor.so
 * Exit status 0 when every check passed. */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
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
#include "tests/support/expected_texts_c.h"
#include "tests/support/raw_record_layout.h"

#if defined(__i386__)
#  define ABI_CALLBACK __attribute__((stdcall))
#else
#  define ABI_CALLBACK
#endif

#define CREDENTIAL_CAPACITY 255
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
  int wrong_context;

  const char* user;
  const char* password;
  char* user_buffer;
  int user_calls;
  int password_calls;
  int bad_capacity;
  int password_misplaced;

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
} Host;

static Host g_host;
/* The scenario running now, for the crash message. */
static const char* volatile g_running = "loading";

static void check_context(void* context) {
  if (context != &g_host) ++g_host.wrong_context;
}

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

/* ---- The callbacks ---- */

static int32_t ABI_CALLBACK on_get_user(void* context, char* buffer, int32_t capacity) {
  check_context(context);
  ++g_host.user_calls;
  if (capacity != CREDENTIAL_CAPACITY) ++g_host.bad_capacity;
  g_host.user_buffer = buffer;
  snprintf(buffer, (size_t)capacity, "%s", g_host.user);
  return 1;
}

static int32_t ABI_CALLBACK on_get_password(void* context, char* buffer, int32_t capacity) {
  check_context(context);
  ++g_host.password_calls;
  if (capacity != CREDENTIAL_CAPACITY) ++g_host.bad_capacity;
  /* The password goes right behind the user name and the colon. */
  if (g_host.user_buffer == NULL || buffer != g_host.user_buffer + strlen(g_host.user) + 1 ||
      buffer[-1] != ':') {
    ++g_host.password_misplaced;
  }
  snprintf(buffer, (size_t)capacity, "%s", g_host.password);
  return 1;
}

static int32_t ABI_CALLBACK on_trace_received(void* context, const unsigned char* byte) {
  check_context(context);
  ++g_host.received_calls;
  if (g_host.received_length < TRACE_CAPACITY) g_host.received[g_host.received_length++] = *byte;
  return 0;
}

static int32_t ABI_CALLBACK on_trace_sent(void* context, const unsigned char* block,
                                          int32_t length) {
  check_context(context);
  ++g_host.sent_calls;
  if (length > 0 && (size_t)length <= TRACE_CAPACITY - g_host.sent_length) {
    memcpy(g_host.sent + g_host.sent_length, block, (size_t)length);
    g_host.sent_length += (size_t)length;
  }
  return 0;
}

static int32_t ABI_CALLBACK on_stop_requested(void* context) {
  struct timespec pause = {0, 1000000L};
  check_context(context);
  ++g_host.stop_calls;
  if (g_host.stop_mode == STOP_AT_ONCE) return 1;
  if (time(NULL) > g_host.deadline) {
    g_host.deadline_hit = 1;
    return 1;
  }
  if (g_host.in_transfer) return 0;
  note_stack((uintptr_t)__builtin_return_address(0), ABI_FRAME());
  if (g_host.results > 0) return 1;
  nanosleep(&pause, NULL); /* the loop's pace between polls is ours */
  return 0;
}

static int32_t ABI_CALLBACK on_call_record(void* context, int32_t kind,
                                           const unsigned char* start_date,
                                           const unsigned char* start,
                                           const unsigned char* duration, const char* number,
                                           int32_t reserved, double amount, const char* called) {
  AbiEvent* event;
  check_context(context);
  event = abi_add_event(&g_host.events, ABI_CALL);
  if (event == NULL) return 0;
  event->call.kind = kind;
  event->call.start_date = abi_read_stamp(start_date);
  event->call.start = abi_read_stamp(start);
  event->call.duration = abi_read_stamp(duration);
  abi_copy_text(event->call.number, number);
  event->call.reserved = reserved;
  event->call.amount = amount;
  abi_copy_text(event->call.called, called);
  return 0;
}

static int32_t ABI_CALLBACK on_log(void* context, const unsigned char* time, const char* text) {
  AbiEvent* event;
  check_context(context);
  if (strcmp(text, KALVENOR_EXPECTED_SENDING) == 0) g_host.in_transfer = 1;
  if (strcmp(text, KALVENOR_EXPECTED_DONE) == 0 ||
      strncmp(text, KALVENOR_EXPECTED_FAILURE_HEAD, strlen(KALVENOR_EXPECTED_FAILURE_HEAD)) == 0) {
    g_host.in_transfer = 0;
  }
  event = abi_add_event(&g_host.events, ABI_LOG);
  if (event == NULL) return 0;
  event->time = abi_read_stamp(time);
  abi_copy_text(event->text, text);
  return 0;
}

static int32_t ABI_CALLBACK on_poll_result(void* context, int32_t result) {
  AbiEvent* event;
  check_context(context);
  ++g_host.results;
  g_host.in_transfer = 0;
  event = abi_add_event(&g_host.events, ABI_RESULT);
  if (event != NULL) event->result = result;
  return 0;
}

/* ---- The record ---- */

/* A text object of the host's class library: one word pointing at the
 * characters, with the library's bookkeeping in front of them. */
typedef struct HostText {
  uintptr_t bookkeeping[4];
  char characters[256];
} HostText;

static void make_text(HostText* text, const char* value) {
  int i;
  memset(text, 0, sizeof *text);
  for (i = 0; i < 4; ++i) text->bookkeeping[i] = FILLER(100 + i);
  snprintf(text->characters, sizeof text->characters, "%s", value);
}

static void set_word(uintptr_t* record, int offset32, const void* value, size_t size) {
  memcpy(&record[WORD(offset32)], value, size);
}

/* A signed 32-bit value at the start of its word; the rest of a 64-bit word
 * keeps a filler that a correct reader never sees. */
static void set_int32(uintptr_t* record, int offset32, int32_t value) {
  uintptr_t word = 0;
  if (sizeof word > 4) word = (uintptr_t)UPPER_FILLER << (sizeof word * 4);
  memcpy(&word, &value, 4);
  record[WORD(offset32)] = word;
}

/* Stores a callback's address in its word, with the callback's own type. */
#define SET_CALLBACK(record, offset32, function)            \
  do {                                                      \
    __typeof__(&function) pointer_ = &function;             \
    set_word(record, offset32, &pointer_, sizeof pointer_); \
  } while (0)

static void build_record(uintptr_t* record, HostText* server, HostText* path, int32_t port,
                         int32_t interval) {
  void* context = &g_host;
  const char* server_characters = server->characters;
  const char* path_characters = path->characters;
  int i;
  for (i = 0; i < RECORD_WORDS; ++i) record[i] = FILLER(i);
  set_word(record, OFF_CONTEXT, &context, sizeof context);
  SET_CALLBACK(record, OFF_GET_USER, on_get_user);
  SET_CALLBACK(record, OFF_GET_PASSWORD, on_get_password);
  SET_CALLBACK(record, OFF_TRACE_RECEIVED, on_trace_received);
  SET_CALLBACK(record, OFF_TRACE_SENT, on_trace_sent);
  SET_CALLBACK(record, OFF_STOP_REQUESTED, on_stop_requested);
  SET_CALLBACK(record, OFF_CALL_RECORD, on_call_record);
  SET_CALLBACK(record, OFF_LOG, on_log);
  SET_CALLBACK(record, OFF_POLL_RESULT, on_poll_result);
  set_int32(record, OFF_INTERVAL, interval);
  set_word(record, OFF_SERVER, &server_characters, sizeof server_characters);
  set_word(record, OFF_PATH, &path_characters, sizeof path_characters);
  set_int32(record, OFF_PORT, port);
}

/* ---- Running the module ---- */

typedef struct RunOutcome {
  double before; /* the host's clock around the call */
  double after;
} RunOutcome;

static RunOutcome run_module(void* run, const char* scenario, StopMode mode, HostText* server,
                             HostText* path, int32_t port, int32_t interval) {
  static uintptr_t record[RECORD_WORDS];
  static uintptr_t original[RECORD_WORDS];
  HostText server_copy = *server, path_copy = *path;
  AbiCallState state;
  RunOutcome outcome;
  char what[160];
  int i;

  memset(&g_host, 0, sizeof g_host);
  g_host.scenario = scenario;
  g_running = scenario;
  g_host.stop_mode = mode;
  g_host.deadline = time(NULL) + STOP_DEADLINE_SECONDS;
  g_host.user = "abi-user";
  g_host.password = "s3cret";
  build_record(record, server, path, port, interval);
  memcpy(original, record, sizeof record);
  memset(&state, 0, sizeof state);

  outcome.before = abi_ole_now();
  abi_call_run(run, record, &state);
  outcome.after = abi_ole_now();

  abi_check((int32_t)state.result == 0, scenario, "Run returned 0");
  snprintf(what, sizeof what, "the stack pointer is the same after Run (moved by %ld bytes)",
           (long)(state.sp_after - state.sp_before));
  abi_check(state.sp_after == state.sp_before, scenario, what);
  for (i = 0; i < ABI_SAVED_REGISTERS; ++i) {
    snprintf(what, sizeof what, "Run kept the callee-saved register %s", abi_saved_names[i]);
    abi_check(state.saved[i] == abi_saved_expected[i], scenario, what);
  }
  for (i = 0; i < RECORD_WORDS; ++i) {
    snprintf(what, sizeof what, "record word %d (byte %d of the 32-bit layout) is unchanged", i,
             i * 4);
    abi_check(record[i] == original[i], scenario, what);
  }
  abi_check(memcmp(&server_copy, server, sizeof server_copy) == 0 &&
                memcmp(&path_copy, path, sizeof path_copy) == 0,
            scenario, "the host's texts are unchanged");
  abi_check(g_host.wrong_context == 0, scenario, "every callback got pContext first");
  abi_check(g_host.unbalanced == 0, scenario,
            "fnStopRequested was entered on the same stack frame at every call between polls");
  abi_check(!g_host.deadline_hit, scenario, "Run ended before the host's deadline");
  return outcome;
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
  HostText server, path;
  AbiExpected expected[1];
  RunOutcome outcome;
  make_text(&server, "127.0.0.1");
  make_text(&path, "/aoc");
  outcome = run_module(run, scenario, STOP_AT_ONCE, &server, &path, 9, 0);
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
  HostText server, path;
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
  make_text(&server, "127.0.0.1");
  make_text(&path, "/aoc/calls?day=1&prefix=385");
  outcome = run_module(run, scenario, STOP_AFTER_RESULT, &server, &path, server_state.port, 0);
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

  /* Credentials. */
  abi_check(g_host.user_calls == 1 && g_host.password_calls == 1, scenario,
            "user and password were asked once each");
  abi_check(g_host.bad_capacity == 0, scenario, "both credential callbacks got capacity 255");
  abi_check(g_host.password_misplaced == 0, scenario,
            "the password buffer starts right behind the user name and ':'");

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
  HostText server, path;
  RunOutcome outcome;
  char url[128];
  int port = abi_closed_port();
  if (port <= 0) {
    abi_check(0, scenario, "a closed port on 127.0.0.1 was found");
    return;
  }
  make_text(&server, "HTTP://127.0.0.1");
  make_text(&path, "");
  outcome = run_module(run, scenario, STOP_AFTER_RESULT, &server, &path, port, 0);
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
  void* module;
  void* run;
  setvbuf(stdout, NULL, _IOLBF, 0);
  catch_crashes();
  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH/TO/Kalvenor.so\n", argv[0]);
    return 2;
  }
  module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    printf("FAIL dlopen: %s\n", dlerror());
    return 1;
  }
  run = dlsym(module, "Run");
  if (run == NULL) {
    printf("FAIL dlsym Run: %s\n", dlerror());
    dlclose(module);
    return 1;
  }
  printf("ABI host: %u-bit words, module %s\n", (unsigned)(sizeof(void*) * 8), argv[1]);
  scenario_stop_at_once(run);
  scenario_poll(run);
  scenario_refused(run);
  dlclose(module);
  if (abi_failures != 0) {
    printf("ABI host: %d check(s) failed\n", abi_failures);
    return 1;
  }
  printf("ABI host: all checks passed\n");
  return 0;
}
