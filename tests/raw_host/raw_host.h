/* The host that the ABI test and the Wine recording host share: it knows
 * the module only by the record's raw layout and the boundary conventions,
 * and includes none of the project's headers, so that it checks
 * include/kalvenor.h instead of repeating it.
 *
 * The record is an array of machine words; the field documented at byte
 * offset X of the 32-bit layout is word X/4 on every target
 * (tests/support/raw_record_layout.h). Every word the host does not set
 * holds a filler, and so does the upper half of an integer's word on 64-bit
 * targets. The callbacks take pContext first and are stdcall on i386 (they
 * remove their arguments), the platform's default elsewhere; Run is cdecl.
 * Date-times and spans arrive by address as 12 bytes (a double, then a
 * 32-bit status) and are handed on as those bytes.
 *
 * Each callback checks what every host checks (pContext, the credential
 * capacity of 255, the password's place right behind the user name and
 * ':'), writes the credentials, and hands the call on to the host's hook
 * as a RawEvent; a check that fails goes to the host's failure hook, and
 * the callback still answers, so that a run goes on to its end. Only one
 * host runs at a time: the one built last. */
#ifndef KALVENOR_TESTS_RAW_HOST_RAW_HOST_H_
#define KALVENOR_TESTS_RAW_HOST_RAW_HOST_H_

#include <stddef.h>
#include <stdint.h>

#include "tests/support/raw_record_layout.h"

#if defined(__i386__)
#  define RAW_CALLBACK __attribute__((stdcall))
#  define RAW_CDECL __attribute__((cdecl))
#else
#  define RAW_CALLBACK
#  define RAW_CDECL
#endif

#define RAW_CREDENTIAL_CAPACITY 255

/* Run: one pointer argument, cdecl. */
typedef int32_t(RAW_CDECL* RawRunFunction)(uintptr_t* record);

/* The callbacks, in the order of their slots. */
typedef enum {
  RAW_GET_USER,
  RAW_GET_PASSWORD,
  RAW_TRACE_RECEIVED,
  RAW_TRACE_SENT,
  RAW_STOP_REQUESTED,
  RAW_CALL_RECORD,
  RAW_LOG,
  RAW_POLL_RESULT,
  RAW_CALLBACK_COUNT
} RawCallback;

/* One call of a callback. Its pointers are the module's, valid only while
 * the hook runs. */
typedef struct RawEvent {
  RawCallback callback;
  int64_t index; /* the how-manieth call of this callback in the run, from 1 */

  /* fnGetUser, fnGetPassword: the buffer, its capacity, the text the host
   * answers, and for the password whether its buffer lies right behind the
   * user name and ':'. */
  char* buffer;
  int32_t capacity;
  const char* answer;
  int behind_colon;

  /* fnTraceReceived (one byte, length 1) and fnTraceSent. */
  const unsigned char* bytes;
  int32_t length;

  /* fnStopRequested: the address it returns to and its own frame, which
   * stay the same from call to call at one call site when every caller
   * leaves the stack as it found it. */
  uintptr_t site;
  uintptr_t frame;

  /* fnCallRecord. */
  int32_t kind;
  const unsigned char* start_date;
  const unsigned char* start;
  const unsigned char* duration;
  const char* number;
  int32_t reserved;
  double amount;
  const char* called;

  /* fnLog. */
  const unsigned char* time;
  const char* text;

  /* fnPollResult. */
  int32_t result;
} RawEvent;

typedef struct RawHost RawHost;

typedef struct RawHooks {
  /* Every callback, after the common checks of its arguments' places; the
   * answer is the callback's (the module reads only fnStopRequested's). */
  int32_t (*event)(RawHost* host, const RawEvent* event);
  /* A common check that failed, in words. */
  void (*failure)(RawHost* host, const char* what);
} RawHooks;

/* What the record tells the module, and the credentials the host answers. */
typedef struct RawSettings {
  const char* server;
  const char* path;
  int32_t port;
  int32_t interval;
  const char* user;
  const char* password;
} RawSettings;

/* A text object of the host's class library: its bookkeeping (string
 * manager, length, allocated length, reference count) in front of the
 * characters, and the record's word points at the characters. A copy of
 * the whole block shows whether the module changed any of it. */
typedef struct RawText {
  unsigned char* block;
  unsigned char* copy;
  size_t size;
  const char* characters;
} RawText;

struct RawHost {
  RawSettings settings;
  const RawHooks* hooks;
  void* owner; /* the host's own state, for its hooks */
  uintptr_t record[RECORD_WORDS];
  uintptr_t original[RECORD_WORDS];
  RawText server;
  RawText path;
  char* user_buffer; /* where fnGetUser wrote, until fnGetPassword */
  int64_t calls[RAW_CALLBACK_COUNT];
};

/* Lays out the record for these settings, with every callback in its
 * slot and pContext pointing at the host, and makes the host the one that
 * the callbacks serve. The settings' texts must outlive the host. Exits
 * with status 2 when out of memory. */
void RawHostBuild(RawHost* host, const RawSettings* settings, const RawHooks* hooks, void* owner);

/* Reports to the failure hook every word of the record, and each of the
 * two texts, that differs from what RawHostBuild laid out; returns the
 * number of reports. */
int RawHostCheckUnchanged(RawHost* host);

void RawHostFree(RawHost* host);

#endif /* KALVENOR_TESTS_RAW_HOST_RAW_HOST_H_ */
