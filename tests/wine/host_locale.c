#include "host_locale.h"

#include <locale.h>
#include <stddef.h>
#include <string.h>

/* Names by C runtime: glibc knows the locales that locale-gen made; the
 * Windows C runtime takes language_country names, "Croatian" alone giving
 * Croatian_Croatia.1250. A code page alone (".1250") keeps the English
 * conventions and a decimal point, so it is not among them. */
static const char* const kCandidates[] = {
#if defined(_WIN32)
    "Croatian_Croatia.1250", "Croatian", "hr-HR", "hr_HR",
#else
    "hr_HR.UTF-8", "hr_HR.utf8", "hr_HR",
#endif
};

const char* CurrentDecimalPoint(void) {
  const struct lconv* conventions = localeconv();
  return conventions != NULL && conventions->decimal_point != NULL ? conventions->decimal_point : "";
}

const char* SetCommaLocale(void) {
  size_t i;
  for (i = 0; i < sizeof kCandidates / sizeof kCandidates[0]; ++i) {
    const char* name = setlocale(LC_ALL, kCandidates[i]);
    if (name != NULL && strcmp(CurrentDecimalPoint(), ",") == 0) return name;
  }
  setlocale(LC_ALL, "C");
  return NULL;
}
