#include "tests/faults/fault_lines.h"

#include <cstdio>
#include <vector>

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
  std::vector<std::string> fields(26);
  fields[0] = "AOC";
  fields[3] = "2026-12-23 09:15:00";
  fields[4] = "2026-12-23 09:20:07";
  fields[12] = "0911234567";
  fields[13] = kPrefix + DeliveredNumber(i);
  fields[22] = "false";
  fields[23] = "5:07";
  fields[25] = amount;
  size_t count = fields.size();
  if (!IsValid(i)) {
    switch (i / 10 % 3) {
      case 0: fields[22] = "true"; break;  // dropped by its flag
      case 1: fields[12].clear(); break;   // no called number
      default: count = 14; break;          // ends before its flag and duration
    }
  }
  std::string line;
  for (size_t f = 0; f < count; ++f) line += fields[f] + "|";
  return line;
}

}  // namespace kalvenor::faults
