#include "tests/support/aoc_line_builder.h"

#include <cstdio>

namespace kalvenor::testing {
namespace {

constexpr uint64_t kDaySeconds = 86400;

// `value` in `width` digits, zero-filled.
std::string Digits(uint64_t value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llu", width, static_cast<unsigned long long>(value));
  return text;
}

// "2026-MM-23 HH:MM:SS" at `seconds` into the day.
std::string On23rd(int month, uint64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "2026-%02d-23 %02llu:%02llu:%02llu", month,
                static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

}  // namespace

bool IsValidNumberedLine(int64_t i) { return i % 10 != 9; }

bool IsDroppedNumberedLine(int64_t i) { return !IsValidNumberedLine(i) && i / 10 % 3 == 0; }

std::string DeliveredNumber(int64_t i) { return Digits(static_cast<uint64_t>(i), 9); }

int64_t DeliveredHundredths(int64_t i) { return i % 1000; }

std::string NumberedLine(int64_t i) {
  const std::string amount = std::to_string(i % 1000 / 100) + "," + Digits(static_cast<uint64_t>(i % 100), 2);
  std::string called = kNumberedCalled;
  std::string flag = "false";
  int bars = 26;
  if (!IsValidNumberedLine(i)) {
    switch (i / 10 % 3) {
      case 0: flag = "true"; break;  // dropped by its flag
      case 1: called.clear(); break;  // no called number
      default: bars = 14; break;      // ends before its flag and duration
    }
  }
  return AocLine({{0, "AOC"},
                  {3, "2026-12-23 09:15:00"},
                  {4, "2026-12-23 09:20:07"},
                  {12, called},
                  {13, kCallPrefix + DeliveredNumber(i)},
                  {22, flag},
                  {25, amount}},
                 bars);
}

std::string FixedSizeLine(uint64_t index, LineKind kind) {
  // The call starts somewhere on 23 December 2026 and ends up to 9:59 later.
  const uint64_t minutes = index % 10;
  const uint64_t seconds = index * 7 % 60;
  const uint64_t start = index * 37 % (kDaySeconds - 600);
  const uint64_t end = start + minutes * 60 + seconds;
  std::string line = AocLine({{0, "AOC"},
                              {1, Digits(index % 1000000000, 9)},
                              {2, "CDR"},
                              {3, On23rd(kind == LineKind::kInvalid ? 13 : 12, start)},
                              {4, On23rd(12, end)},
                              {5, "001"},
                              {6, "PSTN"},
                              {7, "HR"},
                              {8, "1"},
                              {9, "0"},
                              {10, "0"},
                              {11, "1"},
                              {12, "09" + Digits(index * 7919 % 100000000, 8)},
                              {13, kCallPrefix + ("1" + Digits(index % 10000000, 7))},
                              {14, "0"},
                              {15, "0"},
                              {16, "0"},
                              {17, "0"},
                              {18, "0"},
                              {19, "0"},
                              {20, "0"},
                              {21, "0"},
                              {22, kind == LineKind::kDropped ? "true" : "false"},
                              {23, std::to_string(minutes) + ":" + Digits(seconds, 2)},
                              {24, "0"},
                              {25, Digits(10 + index % 90, 2) + "," + Digits(index % 100, 2)},
                              {26, "HRK-"}});
  line.resize(kFixedSizeLineBytes - 2, 'x');
  return line;
}

std::string FixedSizeLines(uint64_t first, size_t count) {
  std::string body;
  body.reserve(count * kFixedSizeLineBytes);
  for (size_t i = 0; i < count; ++i) {
    body += FixedSizeLine(first + i);
    body += "\r\n";
  }
  return body;
}

}  // namespace kalvenor::testing
