/*
 * Converts between a civil date and a day count by arithmetic on 400-year eras and on years that
 * start in March, so the leap day comes last.
 */
#include "tests/support/civil_days.h"

int64_t kalvenor_days_from_civil(int64_t year, int month, int day) {
  int64_t era, year_of_era, day_of_year, day_of_era;
  year -= month <= 2;
  /* Division truncates toward zero, so a negative year is shifted first: year -1 gives era -1, not
     0. */
  era = (year >= 0 ? year : year - 399) / 400;
  year_of_era = year - era * 400;
  day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

void kalvenor_civil_from_days(int64_t days, int64_t* year, int* month, int* day) {
  int64_t era, doe, yoe, doy, mp;
  days += 719468;
  era = (days >= 0 ? days : days - 146096) / 146097;
  doe = days - era * 146097;
  yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  mp = (5 * doy + 2) / 153;
  *day = (int)(doy - (153 * mp + 2) / 5 + 1);
  *month = (int)(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}
