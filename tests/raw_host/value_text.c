/*
 * Writes doubles and 12-byte date-times and spans as text: first the exact bits in hex, then a
 * reading in braces for people. The bits show differences that the rounded reading hides. Read12
 * splits the 12 bytes into number and status, and AppendDateTimeReading leaves the bits out.
 */
#include "value_text.h"

#include <math.h>
#include <string.h>

#include "tests/support/civil_days.h"

/* The range of the years 100 to 9999 in days from 30 December 1899. */
#define FIRST_DAY (-657434)
#define LAST_DAY 2958465

static uint64_t Bits(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

static void Read12(const unsigned char* value, double* number, int32_t* status) {
  /* Copying bytes puts no alignment demand on the pointer. */
  memcpy(number, value, 8);
  memcpy(status, value + 8, 4);
}

/* A value that is near a whole number, rounded to it. */
static int64_t RoundNear(double value) {
  return value < 0 ? -(int64_t)(-value + 0.5) : (int64_t)(value + 0.5);
}

static void AppendTwo(TextBuffer* out, int64_t value) {
  const char digits[2] = {(char)('0' + value / 10 % 10), (char)('0' + value % 10)};
  TextAppendBytes(out, digits, 2);
}

static void AppendReading(TextBuffer* out, double number, int32_t status) {
  double whole;
  int64_t days, seconds, year;
  int month, day;
  if (status != 0 || !isfinite(number)) {
    TextAppend(out, "{?}");
    return;
  }
  whole = trunc(number);
  /* Checked before the cast, because converting a double outside the range of int64_t is
     undefined. */
  if (whole < FIRST_DAY || whole > LAST_DAY) {
    TextAppend(out, "{?}");
    return;
  }
  days = (int64_t)whole;
  /* The fraction counts forward from midnight even on negative days: -1.25 is 06:00 on day -1, 29
     December 1899. Hence trunc and fabs, where floor would give day -2. */
  seconds = RoundNear(fabs(number - whole) * 86400.0);
  /* A time within half a second of midnight rounds to 86400, which would read 24:00:00; it becomes
     00:00:00 of the next day. */
  if (seconds >= 86400) {
    seconds -= 86400;
    ++days;
  }
  kalvenor_civil_from_days(days - KALVENOR_UNIX_EPOCH_OLE_DAY, &year, &month, &day);
  TextAppend(out, "{");
  AppendTwo(out, year / 100);
  AppendTwo(out, year % 100);
  TextAppend(out, "-");
  AppendTwo(out, month);
  TextAppend(out, "-");
  AppendTwo(out, day);
  TextAppend(out, " ");
  AppendTwo(out, seconds / 3600);
  TextAppend(out, ":");
  AppendTwo(out, seconds / 60 % 60);
  TextAppend(out, ":");
  AppendTwo(out, seconds % 60);
  TextAppend(out, "}");
}

void AppendDateTime(TextBuffer* out, const unsigned char* value) {
  double number;
  int32_t status;
  Read12(value, &number, &status);
  TextAppendHex(out, Bits(number), 16);
  TextAppend(out, "/");
  TextAppendInt(out, status);
  AppendReading(out, number, status);
}

void AppendDateTimeReading(TextBuffer* out, const unsigned char* value) {
  double number;
  int32_t status;
  Read12(value, &number, &status);
  AppendReading(out, number, status);
  TextAppend(out, "/");
  TextAppendInt(out, status);
}

void AppendSpan(TextBuffer* out, const unsigned char* value) {
  double number;
  int32_t status;
  Read12(value, &number, &status);
  TextAppendHex(out, Bits(number), 16);
  TextAppend(out, "/");
  TextAppendInt(out, status);
  /* The bound lies just below 2^63, so RoundNear's cast stays in range. A number of 0.5 reads as
     43200s. */
  if (!isfinite(number) || fabs(number) * 86400.0 >= 9e18) {
    TextAppend(out, "{?}");
    return;
  }
  TextAppend(out, "{");
  TextAppendInt(out, RoundNear(number * 86400.0));
  TextAppend(out, "s}");
}

/* The value times 100, rounded half away from zero, computed exactly from
 * the double's mantissa and exponent (frexp and ldexp do not round). */
static int64_t ExactCents(double value) {
  int exponent;
  const double fraction = frexp(fabs(value), &exponent);
  const int64_t mantissa = (int64_t)ldexp(fraction, 53);
  const int shift = exponent - 53;
  int64_t cents;
  if (shift >= 0) {
    cents = mantissa * 100 * ((int64_t)1 << shift);
  } else if (shift <= -62) {
    cents = 0;
  } else {
    const int64_t scaled = mantissa * 100; /* below 2^60 */
    /* Adding half the divisor rounds halves up. For 0.125 the mantissa is 2^52 and the shift -55,
       so (100 + 4) * 2^52 / 2^55 = 13 cents. */
    cents = (scaled + ((int64_t)1 << (-shift - 1))) >> -shift;
  }
  return value < 0 ? -cents : cents;
}

void AppendAmount(TextBuffer* out, double value) {
  TextAppendHex(out, Bits(value), 16);
  if (isnan(value)) {
    TextAppend(out, "{nan}");
  } else if (isinf(value)) {
    TextAppend(out, value < 0 ? "{-inf}" : "{inf}");
  } else if (fabs(value) >= 1e15) {
    TextAppend(out, "{huge}");
  } else {
    const int64_t cents = ExactCents(value);
    const uint64_t magnitude = cents < 0 ? (uint64_t)0 - (uint64_t)cents : (uint64_t)cents;
    TextAppend(out, "{");
    /* The sign comes from the double, since -0.001 rounds to 0 cents and still reads {-0.00}. */
    if (signbit(value)) TextAppend(out, "-");
    TextAppendUnsigned(out, magnitude / 100);
    TextAppend(out, ".");
    AppendTwo(out, (int64_t)(magnitude % 100));
    TextAppend(out, "}");
  }
}
