// AOC lines and log texts the integration tests expect, written out here
// (code page 1250 escapes) rather than taken from the driver; the error
// texts are the support library's (expected_error_texts.h).
#ifndef KALVENOR_TESTS_INTEGRATION_AOC_LINES_H_
#define KALVENOR_TESTS_INTEGRATION_AOC_LINES_H_

#include <string>

#include "tests/support/aoc_line_builder.h"
#include "tests/support/expected_error_texts.h"
#include "tests/support/expected_texts.h"

namespace kalvenor::testing {

inline constexpr char kWriteEnterPrefix[] = KALVENOR_EXPECTED_PIECE_ENTER_HEAD "size=1,nmemb=";

// A valid AOC line of the support library's builder with the given number
// and called number, a call from 23.12.2026 09:15:00 to 09:20:07 lasting
// 5:07 and costing 12,50.
inline std::string AocLine(const std::string& number, const std::string& called = "0911234567") {
  return AocLine({{0, "AOC"}, {3, "2026-12-23 09:15:00"}, {4, "2026-12-23 09:20:07"}, {12, called},
                  {13, number}});
}

// What the driver logs for a valid line made by AocLine (the number as it
// stands after the prefix strip).
inline std::string CallDescription(const std::string& number, const std::string& called = "0911234567") {
  return ValidMessage(Describe({.number = "'" + number + "'",
                                .called = "'" + called + "'",
                                .start = "23.12.2026 09:15:00",
                                .end = "23.12.2026 09:20:07"}));
}

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_INTEGRATION_AOC_LINES_H_
