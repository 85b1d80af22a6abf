/* A host for the Kalvenor module that knows only the record's raw layout
 * and the boundary conventions, built from this one source for Windows
 * (mingw-w64, run under Wine) and for Linux. The record, the callbacks, the
 * recording's lines and the module's loading are the raw host that the ABI
 * test shares (tests/raw_host); this file adds the script's settings and
 * stop rules, the files and the expect lines.
 *
 * Usage: recording_host MODULE SCRIPT RECORDING
 *
 * With "transport real" in the script the module runs with a real libcurl
 * on a real network instead of the stand-in (host_script.h).
 *
 * The host reads its settings from the script (host_script.h), tells the
 * transport stand-in where the script and the recording are (environment
 * KALVENOR_CURL_SCRIPT and KALVENOR_CURL_RECORDING), loads the module, runs
 * Run and writes every callback it receives as one line of RECORDING
 * (tests/raw_host/raw_recording.h). The date-times of the log messages,
 * which are the clock's and differ from run to run, go to RECORDING.times
 * instead, so that recordings of the same script compare byte for byte. At
 * the end the script's expect lines are checked against the recording.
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
#include "script_text.h"
#include "tests/raw_host/module_loader.h"
#include "tests/raw_host/raw_host.h"
#include "tests/raw_host/raw_recording.h"

/* A bound on the stop questions of one run, so that no script can keep the
 * module running for good. */
#define STOP_LIMIT 100000

typedef struct Host {
  HostSettings settings;
  RawHost raw;
  RawRecording recording;
  FILE* lines;
  FILE* times;
  int64_t stop_calls_unrecorded;
  int64_t poll_results;
  int64_t bytes_received;
  int failures;
} Host;

static Host g_host;

static void Failure(Host* host, const char* what) {
  if (host->lines != NULL) RawRecordFailure(&host->recording, what);
  fprintf(stderr, "recording_host: FAIL %s\n", what);
  ++host->failures;
}

static void OnFailure(RawHost* raw, const char* what) { Failure((Host*)raw->owner, what); }

/* fnStopRequested's answer by the script's rules. */
static int32_t StopAnswer(const Host* host, int64_t stop_calls) {
  const HostSettings* settings = &host->settings;
  return stop_calls >= settings->stop_from ||
         (settings->stop_after_polls > 0 && host->poll_results >= settings->stop_after_polls) ||
         (settings->stop_after_received > 0 &&
          host->bytes_received >= settings->stop_after_received);
}

/* Every callback becomes a line of the recording. */
static int32_t OnEvent(RawHost* raw, const RawEvent* event) {
  Host* host = (Host*)raw->owner;
  int32_t answer = 0;
  if (event->callback == RAW_TRACE_RECEIVED) ++host->bytes_received;
  if (event->callback == RAW_POLL_RESULT) ++host->poll_results;
  if (event->callback == RAW_STOP_REQUESTED) answer = StopAnswer(host, event->index);
  if (!RawRecordEvent(&host->recording, event, answer)) ++host->stop_calls_unrecorded;
  if (event->callback == RAW_STOP_REQUESTED && event->index >= STOP_LIMIT) {
    if (event->index == STOP_LIMIT) Failure(host, "the stop limit was reached");
    return 1;
  }
  return answer;
}

static const RawHooks kHooks = {OnEvent, OnFailure};

static void Line(Host* host, const char* text) {
  RawRecordingBegin(&host->recording, text);
  RawRecordingEnd(&host->recording);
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
  RawRunFunction run;
  TextBuffer* line;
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
  host->lines = fopen(argv[3], "ab");
  times_path = (char*)malloc(strlen(argv[3]) + 7);
  if (host->lines == NULL || times_path == NULL) {
    fprintf(stderr, "cannot write %s\n", argv[3]);
    return 2;
  }
  strcpy(times_path, argv[3]);
  strcat(times_path, ".times");
  host->times = OpenOutput(times_path);
  RawRecordingInit(&host->recording, host->lines, host->times, host->settings.real_transport);

  if (host->settings.comma_locale) {
    const char* name = SetCommaLocale();
    if (name == NULL) {
      fprintf(stderr, "no decimal-comma locale is available in this C runtime\n");
      return 2;
    }
    fprintf(stderr, "recording_host: locale %s\n", name);
  }
  line = RawRecordingBegin(&host->recording, "locale decimal_point=");
  TextAppendQuotedString(line, CurrentDecimalPoint());
  RawRecordingEnd(&host->recording);

  RawHostBuild(&host->raw, &host->settings.record, &kHooks, host);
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
  Line(host, "run");
  result = run(host->raw.record);
  line = RawRecordingBegin(&host->recording, "run returned ");
  TextAppendInt(line, result);
  RawRecordingEnd(&host->recording);
  if (result != 0) Failure(host, "Run returned a value other than 0");
  Line(host, RawHostCheckUnchanged(&host->raw) != 0 ? "record changed" : "record unchanged");
  if (ModuleUnload(&module) != 0) Failure(host, "the module could not be unloaded");
  Line(host, "module unloaded");

  fclose(host->lines);
  host->lines = NULL;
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

  RawRecordingFree(&host->recording);
  RawHostFree(&host->raw);
  free(times_path);
  HostSettingsFree(&host->settings);
  ScriptFree(&script);
  return host->failures == 0 && expectations == 0 ? 0 : 1;
}
