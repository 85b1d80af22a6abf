// The failure texts the driver must give for each libcurl result code,
// written out here on their own (not taken from the driver's table), so
// that a slip in the driver's table shows in every test that uses them.
#ifndef KALVENOR_TESTS_SUPPORT_EXPECTED_ERROR_TEXTS_H_
#define KALVENOR_TESTS_SUPPORT_EXPECTED_ERROR_TEXTS_H_

#include "tests/support/expected_texts_c.h"

namespace kalvenor::testing {

// The text of every code without one of its own.
inline constexpr char kExpectedDefaultErrorText[] = "Desila se gre\x9Aka u komunikaciji s AOC serverom";

inline const char* ExpectedErrorText(int code) {
  switch (code) {
    case 1: return "Upotrebljeni internet protokol nije podr\x9E" "an";
    case 2: return "Nije uspjela inicijalizacija internet podsustava";
    case 3: case 4: return "Pogre\x9Ano je definiran URL AOC servera";
    case 5: return "Proxy za pristup AOC serveru (internetu) nije dostupan";
    case 6: return "AOC server nije dostupan";
    case 7: return KALVENOR_EXPECTED_ERROR_CONNECT;
    case 22: case 33: case 34:
      return "Desila se gre\x9Aka u HTTP protokolu prilikom pristupanja AOC serveru";
    case 23: return "Primljeni podaci ne mogu se spremiti";
    case 26: return "Ne mogu se pro\xE8itati podaci za slanje AOC serveru";
    case 27: return "Nema dovoljno memorije za rad internet podsustava";
    case 28:
      return "Isteklo je vrijeme \xE8" "ekanja na izvr\x9A" "avanje opracije internet podsustava";
    case 35: case 51: case 52: case 53: case 54: case 58: case 59: case 60:
      return "Nije uspjelo uspostavljanje sigurne (SSL) veze prema AOC serveru";
    case 42: return "Komunikacija je prekinuta";
    case 46: return "Definirana je neispravna lozinka za pristup AOC serveru";
    case 55: return "Slanje podataka AOC serveru nije uspjelo";
    case 56: return "Primanje podataka sa AOC servera nije uspjelo";
    default: return kExpectedDefaultErrorText;
  }
}

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_SUPPORT_EXPECTED_ERROR_TEXTS_H_
