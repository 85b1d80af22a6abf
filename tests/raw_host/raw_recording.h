/* The recording of a raw host's run: every callback it receives as one
 * line, in the order they came, and the host's own lines between them.
 *
 *   get_user capacity=N -> "TEXT"
 *   get_password capacity=N place=behind_user_colon|elsewhere -> "TEXT"
 *   trace_received "B"                       one line per byte
 *   trace_sent length=N "BYTES"
 *   stop_requested #N -> 0|1                 (see stop_answers_only)
 *   call kind=N date=D start=D duration=S number="TEXT" reserved=N amount=A called="TEXT"
 *   log "TEXT"  or  log time_not_valid "TEXT"
 *   poll_result N
 *
 * with the values written as tests/raw_host/value_text.h says. The date-time
 * of each log message is the clock's and differs from run to run, so it
 * goes to a second file, as "log #N {YYYY-MM-DD HH:MM:SS}/STATUS", and
 * recordings of the same run compare byte for byte. */
#ifndef KALVENOR_TESTS_RAW_HOST_RAW_RECORDING_H_
#define KALVENOR_TESTS_RAW_HOST_RAW_RECORDING_H_

#include <stdint.h>
#include <stdio.h>

#include "raw_host.h"
#include "recording_text.h"

typedef struct RawRecording {
  FILE* lines;
  FILE* times; /* NULL: the log's date-times are not kept */
  /* On a real network how often fnStopRequested is asked follows the
   * network's timing: then only the answers 1 are written, without their
   * number, as "stop_requested -> 1". */
  int stop_answers_only;
  TextBuffer line;
} RawRecording;

void RawRecordingInit(RawRecording* recording, FILE* lines, FILE* times, int stop_answers_only);
void RawRecordingFree(RawRecording* recording);

/* Writes the line of one callback; for fnStopRequested with the host's
 * answer. Returns 0 when the line was left out (see stop_answers_only). */
int RawRecordEvent(RawRecording* recording, const RawEvent* event, int32_t answer);

/* A line of the host's own: RawRecordingBegin gives the line's buffer with
 * `head` in it, RawRecordingEnd writes it. */
TextBuffer* RawRecordingBegin(RawRecording* recording, const char* head);
void RawRecordingEnd(RawRecording* recording);

/* "FAIL WHAT", in a buffer of its own, so that it may come between the
 * Begin and the End of another line. */
void RawRecordFailure(RawRecording* recording, const char* what);

#endif /* KALVENOR_TESTS_RAW_HOST_RAW_RECORDING_H_ */
