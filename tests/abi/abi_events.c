#define _POSIX_C_SOURCE 200809L
#include "abi_events.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "tests/support/civil_days.h"
#include "tests/support/expected_texts_c.h"

int abi_failures = 0;

/* Reads 12 bytes, the value at offset 0 and the status at offset 8. memcpy makes this work at an
   unaligned address. */
AbiStamp abi_read_stamp(const unsigned char* bytes) {
  AbiStamp stamp;
  memcpy(&stamp.value, bytes, 8);
  memcpy(&stamp.status, bytes + 8, 4);
  return stamp;
}

/* Returns NULL when the list is full, so callers must test the result; the lost event is counted
   in overflow, which abi_check_sequence reports as a failure. A new event is zeroed, so its text
   starts out empty. */
AbiEvent* abi_add_event(AbiEvents* events, AbiEventKind kind) {
  AbiEvent* event;
  if (events->count >= ABI_MAX_EVENTS) {
    ++events->overflow;
    return NULL;
  }
  event = &events->items[events->count++];
  memset(event, 0, sizeof *event);
  event->kind = kind;
  return event;
}

/* out must have room for ABI_MAX_TEXT bytes; longer text is cut to leave space for the terminator.
   NULL becomes a visible marker, so it stays distinct from an empty string. */
void abi_copy_text(char* out, const char* text) {
  size_t length;
  if (text == NULL) {
    strcpy(out, "<NULL>");
    return;
  }
  length = strnlen(text, ABI_MAX_TEXT - 1);
  memcpy(out, text, length);
  out[length] = '\0';
}

/* The whole part is the day, the fraction the time of day: 18:00:00 adds 64800 / 86400 = 0.75. */
double abi_ole_date(int year, int month, int day, int hour, int minute, int second) {
  const int64_t days = kalvenor_days_from_civil(year, month, day) + KALVENOR_UNIX_EPOCH_OLE_DAY;
  return (double)days + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

double abi_ole_now(void) {
  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  /* tm counts years from 1900 and months from 0. A leap second of 60 is held at 59, or 23:59:60
     would become midnight of the next day. */
  return abi_ole_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec);
}

/* Escapes control and non-ASCII bytes, quotes and backslashes, so that invisible differences show:
   a CR LF prints as \x0D\x0A. The unsigned pointer keeps high bytes at two hex digits. */
void abi_print_bytes(const char* label, const char* text) {
  const unsigned char* p = (const unsigned char*)text;
  printf("    %s \"", label);
  for (; *p != '\0'; ++p) {
    if (*p >= 32 && *p < 127 && *p != '\\' && *p != '"') {
      putchar(*p);
    } else {
      printf("\\x%02X", *p);
    }
  }
  printf("\"\n");
}

void abi_check(int ok, const char* scenario, const char* what) {
  if (!ok) {
    ++abi_failures;
    printf("FAIL [%s] %s\n", scenario, what);
  }
}

void abi_check_text(const char* scenario, const char* what, const char* got, const char* want) {
  if (strcmp(got, want) != 0) {
    ++abi_failures;
    printf("FAIL [%s] %s: text differs\n", scenario, what);
    abi_print_bytes("got ", got);
    abi_print_bytes("want", want);
  }
}

/* The tolerance of 1e-7 day is about 9 ms: it absorbs rounding, while an error of one second
   (about 1.16e-5) fails. */
void abi_check_stamp(const char* scenario, const char* what, AbiStamp got, double want) {
  if (got.status != 0 || fabs(got.value - want) > 1e-7) {
    ++abi_failures;
    printf("FAIL [%s] %s: got %.9f status %d, want %.9f status 0\n", scenario, what, got.value,
           (int)got.status, want);
  }
}

/* Arrays rather than pointers, so that sizeof minus 1 gives the prefix length for strncmp. */
static const char kPieceOpen[] = KALVENOR_EXPECTED_PIECE_ENTER_HEAD;
static const char kPieceClose[] = KALVENOR_EXPECTED_PIECE_LEAVE_HEAD;
static const char kLineLogged[] = KALVENOR_EXPECTED_PACKET_HEAD;

/* Walks the log with one open/closed state, checks that opening and closing messages pair up, and
   compacts the list in place so that the other events keep their order. The sizes must add up to
   the body: pieces of 60 and 40 bytes fit a body_length of 100. */
void abi_check_and_drop_pieces(const char* scenario, AbiEvents* events, size_t body_length,
                               int lines_in_pieces) {
  int read = 0, kept = 0, open = 0, lines_in_piece = 0, lines_inside = 0, pieces = 0;
  unsigned open_size = 0, open_nmemb = 0;
  size_t bytes = 0;
  char expected[160], message[320];
  for (read = 0; read < events->count; ++read) {
    AbiEvent* event = &events->items[read];
    if (event->kind == ABI_LOG && strncmp(event->text, kPieceOpen, sizeof kPieceOpen - 1) == 0) {
      unsigned size = 0, nmemb = 0;
      abi_check(!open, scenario, "a piece opens while another is open");
      abi_check(sscanf(event->text, KALVENOR_EXPECTED_PIECE_ENTER_HEAD "size=%u,nmemb=%u)", &size, &nmemb) == 2,
                scenario, "the opening TRACE message reads");
      /* sscanf returns 2 even if the text after the second number is wrong, so the message is
         rebuilt from the numbers and compared in full. */
      snprintf(expected, sizeof expected, KALVENOR_EXPECTED_PIECE_ENTER_HEAD "size=%u,nmemb=%u)", size, nmemb);
      abi_check_text(scenario, "opening TRACE message", event->text, expected);
      abi_check(size == 1, scenario, "libcurl's element size is 1");
      open = 1;
      /* Kept for the closing message, which must repeat the same numbers. */
      open_size = size;
      open_nmemb = nmemb;
      lines_in_piece = 0;
      ++pieces;
      /* Skips the copy below, which is what drops the message from the list. */
      continue;
    }
    if (event->kind == ABI_LOG && strncmp(event->text, kPieceClose, sizeof kPieceClose - 1) == 0) {
      abi_check(open, scenario, "a piece closes that was not open");
      snprintf(expected, sizeof expected,
               KALVENOR_EXPECTED_PIECE_LEAVE_HEAD "size=%u,nmemb=%u), lines processed=%d", open_size,
               open_nmemb, lines_in_piece);
      snprintf(message, sizeof message, "closing TRACE message of piece %d", pieces);
      abi_check_text(scenario, message, event->text, expected);
      bytes += (size_t)open_size * open_nmemb;
      open = 0;
      continue;
    }
    /* A logged line counts while a piece is open, but unlike the piece messages it stays in the
       list for abi_check_sequence. */
    if (event->kind == ABI_LOG && strncmp(event->text, kLineLogged, sizeof kLineLogged - 1) == 0 &&
        open) {
      ++lines_in_piece;
      ++lines_inside;
    }
    /* kept never passes read, so this overwrites entries already examined. From open, line, close,
       the line moves from index 1 to 0 and count becomes 1. */
    if (kept != read) events->items[kept] = *event;
    ++kept;
  }
  events->count = kept;
  abi_check(!open, scenario, "the last piece was closed");
  abi_check(pieces >= 1, scenario, "the body came in at least one piece");
  snprintf(message, sizeof message, "the pieces hold %zu bytes, the body %zu", bytes, body_length);
  abi_check(bytes == body_length, scenario, message);
  snprintf(message, sizeof message, "%d lines logged inside pieces, %d expected", lines_inside,
           lines_in_pieces);
  abi_check(lines_inside == lines_in_pieces, scenario, message);
}

/* Compares the fields one by one without stopping at a difference, and returns 1 if abi_failures
   did not grow meanwhile. The status in want is not read; got must have status 0. */
static int same_call(const char* scenario, int index, const AbiCall* got, const AbiCall* want) {
  char what[96];
  int before = abi_failures;
  snprintf(what, sizeof what, "event %d: call kind %d (want %d)", index, (int)got->kind,
           (int)want->kind);
  abi_check(got->kind == want->kind, scenario, what);
  snprintf(what, sizeof what, "event %d: start date", index);
  abi_check_stamp(scenario, what, got->start_date, want->start_date.value);
  snprintf(what, sizeof what, "event %d: start", index);
  abi_check_stamp(scenario, what, got->start, want->start.value);
  snprintf(what, sizeof what, "event %d: duration", index);
  abi_check_stamp(scenario, what, got->duration, want->duration.value);
  snprintf(what, sizeof what, "event %d: number", index);
  abi_check_text(scenario, what, got->number, want->number);
  snprintf(what, sizeof what, "event %d: reserved %d (want %d)", index, (int)got->reserved,
           (int)want->reserved);
  abi_check(got->reserved == want->reserved, scenario, what);
  /* The amount is compared exactly, and 17 significant digits are enough to print two different
     doubles differently. */
  snprintf(what, sizeof what, "event %d: amount %.17g (want %.17g)", index, got->amount,
           want->amount);
  abi_check(got->amount == want->amount, scenario, what);
  snprintf(what, sizeof what, "event %d: called number", index);
  abi_check_text(scenario, what, got->called, want->called);
  return abi_failures == before;
}

static const char* kind_name(AbiEventKind kind) {
  return kind == ABI_LOG ? "log" : kind == ABI_CALL ? "call record" : "poll result";
}

/* Compares position by position. A wrong value is reported and the walk goes on, but a wrong kind
   ends it, since the events after it are probably shifted and would only add noise. */
void abi_check_sequence(const char* scenario, const AbiEvents* events, const AbiExpected* expected,
                        int expected_count) {
  int i;
  char what[160];
  abi_check(events->overflow == 0, scenario, "the event list did not overflow");
  for (i = 0; i < expected_count && i < events->count; ++i) {
    const AbiEvent* got = &events->items[i];
    const AbiExpected* want = &expected[i];
    if (got->kind != want->kind) {
      snprintf(what, sizeof what, "event %d is a %s, want a %s", i, kind_name(got->kind),
               kind_name(want->kind));
      abi_check(0, scenario, what);
      if (got->kind == ABI_LOG) abi_print_bytes("got ", got->text);
      if (want->kind == ABI_LOG) abi_print_bytes("want", want->text);
      return;
    }
    if (want->kind == ABI_LOG) {
      snprintf(what, sizeof what, "event %d: log text", i);
      abi_check_text(scenario, what, got->text, want->text);
    } else if (want->kind == ABI_CALL) {
      same_call(scenario, i, &got->call, want->call);
    } else {
      snprintf(what, sizeof what, "event %d: poll result %d, want %d", i, (int)got->result,
               (int)want->result);
      abi_check(got->result == want->result, scenario, what);
    }
  }
  if (events->count != expected_count) {
    snprintf(what, sizeof what, "%d events, want %d", events->count, expected_count);
    abi_check(0, scenario, what);
    /* i still stands at the end of the shorter list: with 5 events and 3 expected it is 3, so logs
       at 3 and 4 are printed. With too few events the loop does nothing. */
    for (; i < events->count; ++i) {
      if (events->items[i].kind == ABI_LOG) abi_print_bytes("extra log", events->items[i].text);
    }
  }
}
