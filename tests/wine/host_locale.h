/* The decimal-comma locale that a host may set through its own C runtime
 * before it calls Run: the module reads and writes amounts by whatever
 * numeric locale the process has. */
#ifndef KALVENOR_WINE_HOST_LOCALE_H_
#define KALVENOR_WINE_HOST_LOCALE_H_

/* Sets LC_ALL to the first Croatian locale this C runtime accepts whose
 * decimal separator is ",". Returns its name as setlocale gave it, or NULL
 * when there is none (the C locale is then set again). */
const char* SetCommaLocale(void);

/* The decimal separator of the current numeric locale. */
const char* CurrentDecimalPoint(void);

#endif /* KALVENOR_WINE_HOST_LOCALE_H_ */
