/*
 * A host as README.txt's "Your own host" tells its author to write one,
 * built against the headers of the package only (include\kalvenor.h and
 * include\kalvenor_texts.h): Kalvenor.dll loaded by its full path with
 * LOAD_WITH_ALTERED_SEARCH_PATH (libcurl.dll beside it), Run taken with
 * GetProcAddress, stdcall callbacks, the driver's texts compared in code
 * page 1250. It stops after the first poll and prints what it saw:
 *   polls=N result=N calls=N call-texts=N unloading=N run=N
 * Usage: author-host MODULE SERVER PORT PATH
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kalvenor.h"
#include "kalvenor_texts.h"

typedef struct Seen {
  int polls;
  int result;
  int calls;
  int call_texts;
  int unloading;
} Seen;

static int32_t KALVENOR_CALLBACK GetEmpty(void* context, char* buffer, int32_t capacity) {
  (void)context;
  if (capacity > 0) buffer[0] = '\0';
  return 0;
}

static int32_t KALVENOR_CALLBACK TraceReceived(void* context, const unsigned char* byte) {
  (void)context;
  (void)byte;
  return 0;
}

static int32_t KALVENOR_CALLBACK TraceSent(void* context, const unsigned char* block, int32_t length) {
  (void)context;
  (void)block;
  (void)length;
  return 0;
}

static int32_t KALVENOR_CALLBACK StopRequested(void* context) { return ((Seen*)context)->polls > 0; }

static int32_t KALVENOR_CALLBACK CallRecord(void* context, int32_t kind, const KalvenorDateTime* start_date,
                                            const KalvenorDateTime* start, const KalvenorDateTimeSpan* duration,
                                            const char* number, int32_t reserved, double amount, const char* called) {
  (void)start_date;
  (void)amount;
  (void)called;
  if (kind == KALVENOR_CALL_KIND && reserved == KALVENOR_CALL_RESERVED && start->nStatus == KALVENOR_STATUS_VALID &&
      duration->nStatus == KALVENOR_STATUS_VALID && number != NULL) {
    ((Seen*)context)->calls++;
  }
  return 0;
}

static int32_t KALVENOR_CALLBACK Log(void* context, const KalvenorDateTime* time, const char* text) {
  Seen* seen = (Seen*)context;
  (void)time;
  if (strncmp(text, KALVENOR_TEXT_CALL_RECEIVED_HEAD, strlen(KALVENOR_TEXT_CALL_RECEIVED_HEAD)) == 0) {
    seen->call_texts++;
  }
  if (strcmp(text, KALVENOR_TEXT_UNLOADING) == 0) seen->unloading++;
  return 0;
}

static int32_t KALVENOR_CALLBACK PollResult(void* context, int32_t result) {
  Seen* seen = (Seen*)context;
  seen->polls++;
  seen->result = result;
  return 0;
}

int main(int argc, char** argv) {
  Seen seen;
  HostRecord record;
  HMODULE module;
  KalvenorRunFn run;
  int32_t returned;
  if (argc != 5) {
    fprintf(stderr, "usage: author-host MODULE SERVER PORT PATH\n");
    return 2;
  }
  module = LoadLibraryExA(argv[1], NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == NULL) {
    fprintf(stderr, "author-host: cannot load %s (error %lu)\n", argv[1], (unsigned long)GetLastError());
    return 2;
  }
  run = (KalvenorRunFn)(void (*)(void))GetProcAddress(module, "Run");
  if (run == NULL) {
    fprintf(stderr, "author-host: %s has no Run\n", argv[1]);
    return 2;
  }
  memset(&seen, 0, sizeof seen);
  memset(&record, 0, sizeof record);
  record.pContext = &seen;
  record.fnGetUser = GetEmpty;
  record.fnGetPassword = GetEmpty;
  record.fnTraceReceived = TraceReceived;
  record.fnTraceSent = TraceSent;
  record.fnStopRequested = StopRequested;
  record.fnCallRecord = CallRecord;
  record.fnLog = Log;
  record.fnPollResult = PollResult;
  record.nInterval = 0;
  record.strServer = argv[2];
  record.nPort = atoi(argv[3]);
  record.strPath = argv[4];
  returned = run(&record);
  printf("polls=%d result=%d calls=%d call-texts=%d unloading=%d run=%d\n", seen.polls, seen.result, seen.calls,
         seen.call_texts, seen.unloading, (int)returned);
  return 0;
}
