/* How a recording writes the values it receives by address or by
 * value: the exact bits first, then a reading for people. Only integer
 * arithmetic and the host's own digit writer are used, so the text does not
 * depend on the C runtime's number formatting or on the locale the host has
 * set. */
#ifndef KALVENOR_TESTS_RAW_HOST_VALUE_TEXT_H_
#define KALVENOR_TESTS_RAW_HOST_VALUE_TEXT_H_

#include <stdint.h>

#include "recording_text.h"

/* A date-time of 12 bytes: a double counting days since 30 December 1899
 * (before that day the whole days are negative while the fraction counts
 * forward), then a signed 32-bit status. Written as
 * 0x<16 hex digits>/<status>{YYYY-MM-DD HH:MM:SS}, the braces holding "?"
 * when the value is not a decodable date. */
void AppendDateTime(TextBuffer* out, const unsigned char* value);

/* Only the reading, {YYYY-MM-DD HH:MM:SS}/<status>, for the log times that
 * the comparison leaves aside. */
void AppendDateTimeReading(TextBuffer* out, const unsigned char* value);

/* A time span of 12 bytes (a double number of days, then the status):
 * 0x<bits>/<status>{<signed whole seconds>s}. */
void AppendSpan(TextBuffer* out, const unsigned char* value);

/* A double: 0x<bits>{<reading>}, the reading rounded to two decimals, or
 * inf, -inf, nan, or "huge" beyond 1e15. */
void AppendAmount(TextBuffer* out, double value);

#endif /* KALVENOR_TESTS_RAW_HOST_VALUE_TEXT_H_ */
