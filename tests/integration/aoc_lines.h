// AOC lines and log texts the integration tests expect, written out here
// (code page 1250 escapes) rather than taken from the driver.
#ifndef KALVENOR_TESTS_INTEGRATION_AOC_LINES_H_
#define KALVENOR_TESTS_INTEGRATION_AOC_LINES_H_

#include <string>
#include <vector>

#include "tests/support/expected_texts.h"

namespace kalvenor::testing {

inline constexpr char kWriteEnterPrefix[] = "TRACE: fnWriteFunc(size=1,nmemb=";

inline constexpr char kConnectText[] = "Nije uspjelo povezivanje sa AOC serverom";
inline constexpr char kHttpText[] =
    "Desila se gre\x9A"
    "ka u HTTP protokolu prilikom pristupanja AOC serveru";
inline constexpr char kSslText[] = "Nije uspjelo uspostavljanje sigurne (SSL) veze prema AOC serveru";
inline constexpr char kAbortedText[] = "Komunikacija je prekinuta";
inline constexpr char kReceiveText[] = "Primanje podataka sa AOC servera nije uspjelo";
inline constexpr char kDefaultText[] =
    "Desila se gre\x9A"
    "ka u komunikaciji s AOC serverom";

// A valid AOC line: the given number and called number, a call from
// 23.12.2026 09:15:00 to 09:20:07 lasting 5:07 and costing 12,50.
inline std::string AocLine(const std::string& number, const std::string& called = "0911234567") {
  std::vector<std::string> fields(26);
  fields[0] = "AOC";
  fields[3] = "2026-12-23 09:15:00";
  fields[4] = "2026-12-23 09:20:07";
  fields[12] = called;
  fields[13] = number;
  fields[22] = "false";
  fields[23] = "5:07";
  fields[25] = "12,50";
  std::string line;
  for (const std::string& field : fields) line += field + "|";
  return line;
}

// What the driver logs for a valid line made by AocLine (the number as it
// stands after the prefix strip).
inline std::string CallDescription(const std::string& number, const std::string& called = "0911234567") {
  return "Primljen je razgovor - Broj: '" + number + "', Pozvano: '" + called +
         "', Po\xE8"
         "etak: 23.12.2026 09:15:00, Kraj: 23.12.2026 09:20:07, Trajanje: 00:05:07, "
         "Iznos: 12.50";
}

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_INTEGRATION_AOC_LINES_H_
