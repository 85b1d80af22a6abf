/*
 * Turns the events of a raw host into text lines, written to one file, with the date-times of log
 * messages going to an optional second one. RawRecordEvent picks the format by callback, and lines
 * are built between RawRecordingBegin and RawRecordingEnd. Both work on the one buffer in the
 * RawRecording, so only one such line can be open at a time; a failure line has its own buffer.
 */
#include "raw_recording.h"

#include <string.h>

#include "value_text.h"

void RawRecordingInit(RawRecording* recording, FILE* lines, FILE* times, int stop_answers_only) {
  /* The files are borrowed: RawRecordingFree releases the line buffer and leaves them open. */
  recording->lines = lines;
  recording->times = times;
  recording->stop_answers_only = stop_answers_only;
  TextInit(&recording->line);
}

void RawRecordingFree(RawRecording* recording) { TextFree(&recording->line); }

TextBuffer* RawRecordingBegin(RawRecording* recording, const char* head) {
  /* Clearing discards a line that was begun but not ended. The returned pointer stays good while
     the text grows, because it points at the TextBuffer and not at its data. */
  TextClear(&recording->line);
  TextAppend(&recording->line, head);
  return &recording->line;
}

void RawRecordingEnd(RawRecording* recording) { TextWriteLine(recording->lines, &recording->line); }

void RawRecordFailure(RawRecording* recording, const char* what) {
  TextBuffer text;
  TextInit(&text);
  TextAppend(&text, "FAIL ");
  TextAppend(&text, what);
  /* Written at once, so it comes out ahead of a line that is still open. */
  TextWriteLine(recording->lines, &text);
  TextFree(&text);
}

static void WriteCall(TextBuffer* line, const RawEvent* event) {
  TextAppendInt(line, event->kind);
  TextAppend(line, " date=");
  /* A NULL pointer leaves the value empty, as in "date= start=", so the line keeps all its labels. */
  if (event->start_date != NULL) AppendDateTime(line, event->start_date);
  TextAppend(line, " start=");
  if (event->start != NULL) AppendDateTime(line, event->start);
  TextAppend(line, " duration=");
  if (event->duration != NULL) AppendSpan(line, event->duration);
  TextAppend(line, " number=");
  TextAppendQuotedString(line, event->number);
  TextAppend(line, " reserved=");
  TextAppendInt(line, event->reserved);
  TextAppend(line, " amount=");
  AppendAmount(line, event->amount);
  TextAppend(line, " called=");
  TextAppendQuotedString(line, event->called);
}

/* The log line, and its date-time apart. */
static void WriteLog(RawRecording* recording, const RawEvent* event) {
  TextBuffer* line;
  /* Starts as not valid, so a NULL time is recorded like a nonzero status. The status lies behind
     the 8 bytes of the double. */
  int32_t status = -1;
  if (event->time != NULL) memcpy(&status, event->time + 8, sizeof status);
  /* The recording keeps whether the time was valid. */
  line = RawRecordingBegin(recording, status == 0 ? "log " : "log time_not_valid ");
  TextAppendQuotedString(line, event->text);
  RawRecordingEnd(recording);
  if (recording->times == NULL) return;
  /* The first line is already written, so its buffer can be reused. The index ties this entry to
     the nth log message. */
  line = RawRecordingBegin(recording, "log #");
  TextAppendInt(line, event->index);
  TextAppend(line, " ");
  if (event->time != NULL) AppendDateTimeReading(line, event->time);
  /* Goes to the times file directly, since RawRecordingEnd would put it among the lines. */
  TextWriteLine(recording->times, line);
}

int RawRecordEvent(RawRecording* recording, const RawEvent* event, int32_t answer) {
  TextBuffer* line;
  switch (event->callback) {
    case RAW_GET_USER:
      line = RawRecordingBegin(recording, "get_user capacity=");
      TextAppendInt(line, event->capacity);
      TextAppend(line, " -> ");
      TextAppendQuotedString(line, event->answer);
      break;
    case RAW_GET_PASSWORD:
      line = RawRecordingBegin(recording, "get_password capacity=");
      TextAppendInt(line, event->capacity);
      TextAppend(line, event->behind_colon ? " place=behind_user_colon" : " place=elsewhere");
      TextAppend(line, " -> ");
      TextAppendQuotedString(line, event->answer);
      break;
    case RAW_TRACE_RECEIVED:
      line = RawRecordingBegin(recording, "trace_received ");
      if (event->bytes == NULL) {
        TextAppend(line, "(null)");
      } else {
        TextAppendQuoted(line, event->bytes, 1);
      }
      break;
    case RAW_TRACE_SENT:
      line = RawRecordingBegin(recording, "trace_sent length=");
      TextAppendInt(line, event->length);
      TextAppend(line, " ");
      /* A negative length must not reach the cast to size_t, where it would become a huge count. A
         length of 0 with a valid pointer gives empty quotes. */
      if (event->bytes == NULL || event->length < 0) {
        TextAppend(line, "(unreadable)");
      } else {
        TextAppendQuoted(line, event->bytes, (size_t)event->length);
      }
      break;
    case RAW_STOP_REQUESTED:
      if (recording->stop_answers_only) {
        /* Leaves before the buffer is touched. Any nonzero answer counts as 1. */
        if (!answer) return 0;
        RawRecordingBegin(recording, "stop_requested -> 1");
      } else {
        line = RawRecordingBegin(recording, "stop_requested #");
        TextAppendInt(line, event->index);
        TextAppend(line, answer ? " -> 1" : " -> 0");
      }
      break;
    case RAW_CALL_RECORD:
      WriteCall(RawRecordingBegin(recording, "call kind="), event);
      break;
    case RAW_LOG:
      WriteLog(recording, event);
      /* WriteLog has written its own output; going on to RawRecordingEnd would write the buffer a
         second time. */
      return 1;
    case RAW_POLL_RESULT:
      line = RawRecordingBegin(recording, "poll_result ");
      TextAppendInt(line, event->result);
      break;
    default:
      return 0;
  }
  RawRecordingEnd(recording);
  return 1;
}
