/* What the ABI host received from the module, in the order it came, and the
 * checks on it. Everything is copied out of the module's memory while the
 * callback runs, since the module's pointers are valid only then. */
#ifndef KALVENOR_ABI_EVENTS_H_
#define KALVENOR_ABI_EVENTS_H_

#include <stddef.h>
#include <stdint.h>

#define ABI_MAX_EVENTS 256
#define ABI_MAX_TEXT 1024

/* A date-time or span as the module passed it: 12 bytes, a double and a
 * 32-bit status. */
typedef struct AbiStamp {
  double value;
  int32_t status;
} AbiStamp;

typedef enum { ABI_LOG, ABI_CALL, ABI_RESULT } AbiEventKind;

typedef struct AbiCall {
  int32_t kind;
  AbiStamp start_date;
  AbiStamp start;
  AbiStamp duration;
  char number[ABI_MAX_TEXT];
  int32_t reserved;
  double amount;
  char called[ABI_MAX_TEXT];
} AbiCall;

typedef struct AbiEvent {
  AbiEventKind kind;
  AbiStamp time;              /* log */
  char text[ABI_MAX_TEXT];    /* log */
  AbiCall call;               /* call record */
  int32_t result;             /* poll result */
} AbiEvent;

typedef struct AbiEvents {
  AbiEvent items[ABI_MAX_EVENTS];
  int count;
  int overflow;
} AbiEvents;

/* Reads a 12-byte value: the double at bytes 0 to 7, the status at 8 to 11. */
AbiStamp abi_read_stamp(const unsigned char* bytes);

/* Appends an event; returns NULL (and counts the overflow) when full. */
AbiEvent* abi_add_event(AbiEvents* events, AbiEventKind kind);

/* Copies a NUL-terminated text of the module, bounded. */
void abi_copy_text(char* out, const char* text);

/* Days since 30 December 1899 of a local date and time. */
double abi_ole_date(int year, int month, int day, int hour, int minute, int second);
/* The host's own reading of the local date and time, to the second. */
double abi_ole_now(void);

/* Failure bookkeeping: every check prints its message when it fails. */
extern int abi_failures;
void abi_check(int ok, const char* scenario, const char* what);
void abi_check_text(const char* scenario, const char* what, const char* got, const char* want);
void abi_check_stamp(const char* scenario, const char* what, AbiStamp got, double want);
void abi_print_bytes(const char* label, const char* text);

/* Takes the TRACE messages of the write callback out of the events and
 * checks them: each piece's opening and closing message agree on size and
 * nmemb, size is 1, the pieces add up to body_length bytes, each closing
 * message counts the lines logged since its opening one, and exactly
 * lines_in_pieces lines are logged inside pieces. */
void abi_check_and_drop_pieces(const char* scenario, AbiEvents* events, size_t body_length,
                               int lines_in_pieces);

/* An expected event: a log text, a call record or a poll result. */
typedef struct AbiExpected {
  AbiEventKind kind;
  const char* text;       /* log */
  const AbiCall* call;    /* call record, values to compare */
  int32_t result;         /* poll result */
} AbiExpected;

/* Compares the events with the expected sequence, one by one. */
void abi_check_sequence(const char* scenario, const AbiEvents* events, const AbiExpected* expected,
                        int expected_count);

#endif /* KALVENOR_ABI_EVENTS_H_ */
