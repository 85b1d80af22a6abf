/*
 * Derives each test line, and the values a host should receive for it, from the index alone, so
 * the sender and the checker agree without sharing data. A change to the number or amount in
 * NumberedLine needs a matching change in the Delivered functions.
 */
#include "tests/faults/fault_lines.h"

#include <cstdio>

#include "tests/support/aoc_line_builder.h"

namespace kalvenor::faults {

bool IsValid(int64_t i) { return i % 10 != 9; }

bool IsDropped(int64_t i) { return !IsValid(i) && i / 10 % 3 == 0; }

std::string DeliveredNumber(int64_t i) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%09lld", static_cast<long long>(i));
  return digits;
}

int64_t DeliveredHundredths(int64_t i) { return i % 1000; }

std::string NumberedLine(int64_t i) {
  char amount[16];
  std::snprintf(amount, sizeof amount, "%d,%02d", static_cast<int>(i % 1000 / 100),
                static_cast<int>(i % 100));
  std::string called = "0911234567";
  std::string flag = "false";
  int bars = 26;
  if (!IsValid(i)) {
    switch (i / 10 % 3) {
      case 0: flag = "true"; break;  // dropped by its flag
      case 1: called.clear(); break;  // no called number
      default: bars = 14; break;      // ends before its flag and duration
    }
  }
  return testing::AocLine({{0, "AOC"},
                           {3, "2026-12-23 09:15:00"},
                           {4, "2026-12-23 09:20:07"},
                           {12, called},
                           {13, kPrefix + DeliveredNumber(i)},
                           {22, flag},
                           {25, amount}},
                          bars);
}

}  // namespace kalvenor::faults
