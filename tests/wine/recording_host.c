/* A host for the Kalvenor module that knows only the record's raw layout
 * and the boundary conventions, built from this one source for Windows
 * (mingw-w64, run under Wine) and for Linux.
 *
 * The record is an array of machine words; the field documented at byte
 * offset X of the 32-bit layout is word X/4 on every target. Callbacks get
 * pContext first and are stdcall on i386 (they remove their arguments), the
 * platform's default elsewhere; Run is cdecl. Date-times and spans arrive
 * by address as 12 bytes (a double, then a 32-bit status); they are read
 * byte by byte, not through a structure.
 *
 * Usage: recording_host MODULE SCRIPT RECORDING
 *
 * With "transport real" in the script the module runs with a real libcurl
 * on a real network instead of the stand-in (host_script.h).
 *
 * The host reads its settings from the script (host_script.h), tells the
 * transport stand-in where the script and the recording are (environment
 * KALVENOR_CURL_SCRIPT and KALVENOR_CURL_RECORDING), loads the module, runs
 * Run and writes every callback it receives as one line of RECORDING. The
 * date-times of the log messages, which are the clock's and differ from run
 * to run, go to RECORDING.times instead, so that recordings of the same
 * script compare byte for byte. At the end the script's expect lines are
 * checked against the recording.
 *
 * Exit status: 0 all checks passed; 1 a check failed; 2 the run could not be
 * set up (arguments, script, locale, module); 3 is the stand-in's, for an
 * option the module set wrongly. */
#if !defined(_WIN32)
#  define _POSIX_C_SOURCE 200809L
#endif

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "expectations.h"
#include "host_locale.h"
#include "host_script.h"
#include "module_loader.h"
#include "script_text.h"
#include "value_text.h"
#include "tests/support/raw_record_layout.h"

#if defined(__i386__)
#  define HOST_CALLBACK __attribute__((stdcall))
#  define HOST_CDECL __attribute__((cdecl))
#else
#  define HOST_CALLBACK
#  define HOST_CDECL
#endif

#define CREDENTIAL_CAPACITY 255
/* A bound on the stop questions of one run, so that no script can keep the
 * module running for good. */
#define STOP_LIMIT 100000

typedef int32_t(HOST_CDECL* RunFunction)(uintptr_t* record);

/* A text object of the host's class library: bookkeeping in front of the
 * characters, and the word in the record points at the characters. */
typedef struct HostString {
  unsigned char* block;
  const char* characters;
} HostString;

typedef struct Host {
  HostSettings settings;
  FILE* recording;
  FILE* times;
  TextBuffer line;
  uintptr_t record[RECORD_WORDS];
  uintptr_t original[RECORD_WORDS];
  HostString server;
  HostString path;
  char* user_buffer;
  int64_t stop_calls;
  int64_t stop_calls_unrecorded;
  int64_t poll_results;
  int64_t bytes_received;
  int64_t log_count;
  int failures;
} Host;

static Host g_host;

static void Failure(Host* host, const char* what) {
  TextBuffer text;
  TextInit(&text);
  TextAppend(&text, "FAIL ");
  TextAppend(&text, what);
  if (host->recording != NULL) TextWriteLine(host->recording, &text);
  fprintf(stderr, "recording_host: FAIL %s\n", what);
  TextFree(&text);
  ++host->failures;
}

/* The host behind a callback's pContext. A wrong context is recorded and
 * the callback still answers, so that the run goes on to its end. */
static Host* FromContext(void* context, const char* callback) {
  if (context != (void*)&g_host) {
    char what[96];
    snprintf(what, sizeof what, "%s got a wrong pContext", callback);
    Failure(&g_host, what);
  }
  return &g_host;
}

static void Begin(Host* host, const char* event) {
  TextClear(&host->line);
  TextAppend(&host->line, event);
}

static void End(Host* host) { TextWriteLine(host->recording, &host->line); }

static int32_t HOST_CALLBACK OnGetUser(void* context, char* buffer, int32_t capacity) {
  Host* host = FromContext(context, "fnGetUser");
  const size_t length = strlen(host->settings.user);
  Begin(host, "get_user capacity=");
  TextAppendInt(&host->line, capacity);
  TextAppend(&host->line, " -> ");
  TextAppendQuotedString(&host->line, host->settings.user);
  End(host);
  if (capacity != CREDENTIAL_CAPACITY) Failure(host, "fnGetUser got a capacity other than 255");
  if (buffer == NULL || capacity <= 0 || length >= (size_t)capacity) {
    Failure(host, "fnGetUser cannot write the user name");
    return 0;
  }
  memcpy(buffer, host->settings.user, length + 1);
  host->user_buffer = buffer;
  return 0;
}

static int32_t HOST_CALLBACK OnGetPassword(void* context, char* buffer, int32_t capacity) {
  Host* host = FromContext(context, "fnGetPassword");
  const size_t length = strlen(host->settings.password);
  /* The password goes right behind the user name and the colon that the
   * driver appended to it. */
  const int behind_colon = host->user_buffer != NULL && buffer != NULL &&
                           buffer == host->user_buffer + strlen(host->settings.user) + 1 &&
                           buffer[-1] == ':';
  Begin(host, "get_password capacity=");
  TextAppendInt(&host->line, capacity);
  TextAppend(&host->line, behind_colon ? " place=behind_user_colon" : " place=elsewhere");
  TextAppend(&host->line, " -> ");
  TextAppendQuotedString(&host->line, host->settings.password);
  End(host);
  host->user_buffer = NULL;
  if (capacity != CREDENTIAL_CAPACITY) Failure(host, "fnGetPassword got a capacity other than 255");
  if (!behind_colon) Failure(host, "fnGetPassword's buffer is not right behind user name and colon");
  if (buffer == NULL || capacity <= 0 || length >= (size_t)capacity) {
    Failure(host, "fnGetPassword cannot write the password");
    return 0;
  }
  memcpy(buffer, host->settings.password, length + 1);
  return 0;
}

static int32_t HOST_CALLBACK OnTraceReceived(void* context, const unsigned char* byte) {
  Host* host = FromContext(context, "fnTraceReceived");
  ++host->bytes_received;
  Begin(host, "trace_received ");
  if (byte == NULL) {
    TextAppend(&host->line, "(null)");
  } else {
    TextAppendQuoted(&host->line, byte, 1);
  }
  End(host);
  return 0;
}

static int32_t HOST_CALLBACK OnTraceSent(void* context, const unsigned char* block, int32_t length) {
  Host* host = FromContext(context, "fnTraceSent");
  Begin(host, "trace_sent length=");
  TextAppendInt(&host->line, length);
  TextAppend(&host->line, " ");
  if (block == NULL || length < 0) {
    TextAppend(&host->line, "(unreadable)");
  } else {
    TextAppendQuoted(&host->line, block, (size_t)length);
  }
  End(host);
  return 0;
}

static int32_t HOST_CALLBACK OnStopRequested(void* context) {
  Host* host = FromContext(context, "fnStopRequested");
  int32_t answer;
  const HostSettings* settings = &host->settings;
  ++host->stop_calls;
  answer = host->stop_calls >= settings->stop_from ||
           (settings->stop_after_polls > 0 && host->poll_results >= settings->stop_after_polls) ||
           (settings->stop_after_received > 0 &&
            host->bytes_received >= settings->stop_after_received);
  if (settings->real_transport) {
    /* Their number follows the network's timing: only the answers 1 are
     * recorded, without a number. */
    if (answer) {
      Begin(host, "stop_requested -> 1");
      End(host);
    } else {
      ++host->stop_calls_unrecorded;
    }
  } else {
    Begin(host, "stop_requested #");
    TextAppendInt(&host->line, host->stop_calls);
    TextAppend(&host->line, answer ? " -> 1" : " -> 0");
    End(host);
  }
  if (host->stop_calls == STOP_LIMIT) Failure(host, "the stop limit was reached");
  return host->stop_calls >= STOP_LIMIT ? 1 : answer;
}

static int32_t HOST_CALLBACK OnCallRecord(void* context, int32_t kind,
                                          const unsigned char* start_date,
                                          const unsigned char* start,
                                          const unsigned char* duration, const char* number,
                                          int32_t reserved, double amount, const char* called) {
  Host* host = FromContext(context, "fnCallRecord");
  Begin(host, "call kind=");
  TextAppendInt(&host->line, kind);
  TextAppend(&host->line, " date=");
  if (start_date != NULL) AppendDateTime(&host->line, start_date);
  TextAppend(&host->line, " start=");
  if (start != NULL) AppendDateTime(&host->line, start);
  TextAppend(&host->line, " duration=");
  if (duration != NULL) AppendSpan(&host->line, duration);
  TextAppend(&host->line, " number=");
  TextAppendQuotedString(&host->line, number);
  TextAppend(&host->line, " reserved=");
  TextAppendInt(&host->line, reserved);
  TextAppend(&host->line, " amount=");
  AppendAmount(&host->line, amount);
  TextAppend(&host->line, " called=");
  TextAppendQuotedString(&host->line, called);
  End(host);
  if (start_date == NULL || start == NULL || duration == NULL) {
    Failure(host, "fnCallRecord got a NULL date-time or span");
  }
  return 0;
}

static int32_t HOST_CALLBACK OnLog(void* context, const unsigned char* time, const char* text) {
  Host* host = FromContext(context, "fnLog");
  int32_t status = -1;
  ++host->log_count;
  if (time != NULL) memcpy(&status, time + 8, sizeof status);
  /* The time itself goes aside; the recording keeps whether it was valid. */
  Begin(host, status == 0 ? "log " : "log time_not_valid ");
  TextAppendQuotedString(&host->line, text);
  End(host);
  Begin(host, "log #");
  TextAppendInt(&host->line, host->log_count);
  TextAppend(&host->line, " ");
  if (time != NULL) AppendDateTimeReading(&host->line, time);
  TextWriteLine(host->times, &host->line);
  return 0;
}

static int32_t HOST_CALLBACK OnPollResult(void* context, int32_t result) {
  Host* host = FromContext(context, "fnPollResult");
  ++host->poll_results;
  Begin(host, "poll_result ");
  TextAppendInt(&host->line, result);
  End(host);
  return 0;
}

static void SetWord(Host* host, int offset32, uintptr_t value) { host->record[WORD(offset32)] = value; }

/* An integer field: the signed 32-bit value at the start of its word. */
static void SetInteger(Host* host, int offset32, int32_t value) {
  uintptr_t word = (uintptr_t)(uint32_t)value;
#if UINTPTR_MAX > 0xFFFFFFFFu
  word |= (uintptr_t)(UPPER_FILLER << 32);
#endif
  host->record[WORD(offset32)] = word;
}

static uintptr_t FunctionWord(void (*function)(void)) {
  uintptr_t word;
  memcpy(&word, &function, sizeof word);
  return word;
}

/* Builds a text object: the class library's bookkeeping (string manager,
 * length, allocated length, reference count) in front of the characters. */
static void MakeHostString(HostString* string, const char* text) {
  const size_t length = strlen(text);
  const size_t header = sizeof(void*) + 3 * sizeof(int32_t);
  const int32_t fields[3] = {(int32_t)length, (int32_t)length, 1};
  string->block = (unsigned char*)calloc(1, header + length + 1);
  if (string->block == NULL) {
    fputs("out of memory\n", stderr);
    exit(2);
  }
  memcpy(string->block + sizeof(void*), fields, sizeof fields);
  memcpy(string->block + header, text, length + 1);
  string->characters = (const char*)(string->block + header);
}

static void BuildRecord(Host* host) {
  int i;
  for (i = 0; i < RECORD_WORDS; ++i) host->record[i] = FILLER(i);
  MakeHostString(&host->server, host->settings.server);
  MakeHostString(&host->path, host->settings.path);
  SetWord(host, OFF_CONTEXT, (uintptr_t)(void*)host);
  SetWord(host, OFF_GET_USER, FunctionWord((void (*)(void))OnGetUser));
  SetWord(host, OFF_GET_PASSWORD, FunctionWord((void (*)(void))OnGetPassword));
  SetWord(host, OFF_TRACE_RECEIVED, FunctionWord((void (*)(void))OnTraceReceived));
  SetWord(host, OFF_TRACE_SENT, FunctionWord((void (*)(void))OnTraceSent));
  SetWord(host, OFF_STOP_REQUESTED, FunctionWord((void (*)(void))OnStopRequested));
  SetWord(host, OFF_CALL_RECORD, FunctionWord((void (*)(void))OnCallRecord));
  SetWord(host, OFF_LOG, FunctionWord((void (*)(void))OnLog));
  SetWord(host, OFF_POLL_RESULT, FunctionWord((void (*)(void))OnPollResult));
  SetInteger(host, OFF_INTERVAL, host->settings.interval);
  SetWord(host, OFF_SERVER, (uintptr_t)(const void*)host->server.characters);
  SetWord(host, OFF_PATH, (uintptr_t)(const void*)host->path.characters);
  SetInteger(host, OFF_PORT, host->settings.port);
  memcpy(host->original, host->record, sizeof host->record);
}

static void CheckRecordUnchanged(Host* host) {
  int i;
  int changed = 0;
  for (i = 0; i < RECORD_WORDS; ++i) {
    if (host->record[i] != host->original[i]) {
      char what[64];
      snprintf(what, sizeof what, "the module changed word %d of the record", i);
      Failure(host, what);
      changed = 1;
    }
  }
  Begin(host, changed ? "record changed" : "record unchanged");
  End(host);
}

/* Tells the stand-in where the script and the recording are. */
static void Export(const char* name, const char* value) {
#if defined(_WIN32)
  /* The C runtime keeps the text; it must outlive the process's use. */
  const size_t size = strlen(name) + strlen(value) + 2;
  char* entry = (char*)malloc(size);
  if (entry == NULL || snprintf(entry, size, "%s=%s", name, value) < 0 || _putenv(entry) != 0) {
    fprintf(stderr, "cannot set %s\n", name);
    exit(2);
  }
#else
  if (setenv(name, value, 1) != 0) {
    fprintf(stderr, "cannot set %s\n", name);
    exit(2);
  }
#endif
}

static FILE* OpenOutput(const char* path) {
  FILE* file = fopen(path, "wb");
  if (file == NULL) {
    fprintf(stderr, "cannot write %s\n", path);
    exit(2);
  }
  return file;
}

int main(int argc, char** argv) {
  Host* host = &g_host;
  Script script;
  Module module;
  RunFunction run;
  char error[512];
  char* times_path;
  int32_t result;
  int expectations;

  if (argc != 4) {
    fprintf(stderr, "usage: %s MODULE SCRIPT RECORDING\n", argv[0]);
    return 2;
  }
  if (ScriptLoad(argv[2], &script, error, sizeof error) != 0 ||
      HostSettingsRead(&script, &host->settings, error, sizeof error) != 0) {
    fprintf(stderr, "%s: %s\n", argv[2], error);
    return 2;
  }
  if (!host->settings.real_transport) {
    Export("KALVENOR_CURL_SCRIPT", argv[2]);
    Export("KALVENOR_CURL_RECORDING", argv[3]);
  }

  /* The host writes with its own stream and the stand-in appends with its
   * own; every line is flushed, and both streams append. */
  fclose(OpenOutput(argv[3]));
  host->recording = fopen(argv[3], "ab");
  times_path = (char*)malloc(strlen(argv[3]) + 7);
  if (host->recording == NULL || times_path == NULL) {
    fprintf(stderr, "cannot write %s\n", argv[3]);
    return 2;
  }
  strcpy(times_path, argv[3]);
  strcat(times_path, ".times");
  host->times = OpenOutput(times_path);
  TextInit(&host->line);

  if (host->settings.comma_locale) {
    const char* name = SetCommaLocale();
    if (name == NULL) {
      fprintf(stderr, "no decimal-comma locale is available in this C runtime\n");
      return 2;
    }
    fprintf(stderr, "recording_host: locale %s\n", name);
  }
  Begin(host, "locale decimal_point=");
  TextAppendQuotedString(&host->line, CurrentDecimalPoint());
  End(host);

  BuildRecord(host);
  if (ModuleLoad(argv[1], &module, error, sizeof error) != 0) {
    fprintf(stderr, "%s\n", error);
    return 2;
  }
  {
    void (*address)(void) = ModuleFunction(&module, "Run");
    if (address == NULL) {
      fprintf(stderr, "the module exports no Run\n");
      return 2;
    }
    memcpy(&run, &address, sizeof run);
  }
  Begin(host, "run");
  End(host);
  result = run(host->record);
  Begin(host, "run returned ");
  TextAppendInt(&host->line, result);
  End(host);
  if (result != 0) Failure(host, "Run returned a value other than 0");
  CheckRecordUnchanged(host);
  if (ModuleUnload(&module) != 0) Failure(host, "the module could not be unloaded");
  Begin(host, "module unloaded");
  End(host);

  fclose(host->recording);
  host->recording = NULL;
  fclose(host->times);
  expectations = CheckExpectations(argv[3], host->settings.expects, host->settings.expect_count,
                                   host->settings.complete ? host->settings.complete_kinds : NULL);
  if (host->settings.real_transport) {
    fprintf(stderr, "recording_host: %lld stop questions answered 0, not recorded\n",
            (long long)host->stop_calls_unrecorded);
  }
  fprintf(stderr, "recording_host: %s: %d failures, %d of %d expect lines %s\n", argv[2],
          host->failures, expectations == 0 ? (int)host->settings.expect_count : 0,
          (int)host->settings.expect_count, expectations == 0 ? "found" : "checked");

  TextFree(&host->line);
  free(times_path);
  free(host->server.block);
  free(host->path.block);
  HostSettingsFree(&host->settings);
  ScriptFree(&script);
  return host->failures == 0 && expectations == 0 ? 0 : 1;
}
