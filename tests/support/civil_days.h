/* Days and civil dates for the tests: the C hosts that know nothing of the
 * project's headers (the ABI test host, the Wine recording host) and the
 * reading back of date-time values (date_time_reader.h). The tests' one
 * calendar, written apart from platform/types/date_time.cpp on purpose, so
 * that the tests check the driver's dates instead of repeating its code.
 * Proleptic Gregorian calendar, days counted from 1 January 1970
 * (H. Hinnant's method); any year a 64-bit count holds. */
#ifndef KALVENOR_TESTS_SUPPORT_CIVIL_DAYS_H_
#define KALVENOR_TESTS_SUPPORT_CIVIL_DAYS_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Days from 30 December 1899, day 0 of the host's date-time values, to
 * 1 January 1970. */
#define KALVENOR_UNIX_EPOCH_OLE_DAY 25569

/* The day of year-month-day (month 1 to 12, day 1 to 31). */
int64_t kalvenor_days_from_civil(int64_t year, int month, int day);

/* The year, month and day of a day. */
void kalvenor_civil_from_days(int64_t days, int64_t* year, int* month, int* day);

#ifdef __cplusplus
}
#endif

#endif /* KALVENOR_TESTS_SUPPORT_CIVIL_DAYS_H_ */
