/*
 * Builds AOC test lines as pure functions of an index, so that a test can work out what line i
 * holds without storing it. Numbered lines put one broken line into every ten; fixed-size lines
 * vary their values through remainders of the index and all have the same length. Both go through
 * AocLine(), which fills in the fields not named here.
 */
#include "tests/support/aoc_line_builder.h"

#include <cstdio>

namespace kalvenor::testing {
namespace {

// What snprintf makes of `format` with `values` (the numbers of a field).
template <class... Values>
std::string Format(const char* format, Values... values) {
  char text[96];
  const int length = std::snprintf(text, sizeof text, format, values...);
  // snprintf returns the length the whole text needs, so 96 or more means it was cut. Such a text,
  // like an error, becomes an empty string.
  return std::string(text, length > 0 && static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length) : 0);
}

}  // namespace

bool IsValidNumberedLine(int64_t i) { return i % 10 != 9; }

bool IsDroppedNumberedLine(int64_t i) { return !IsValidNumberedLine(i) && i / 10 % 3 == 0; }

std::string DeliveredNumber(int64_t i) { return Format("%09lld", static_cast<long long>(i)); }

int64_t DeliveredHundredths(int64_t i) { return i % 1000; }

std::string NumberedLine(int64_t i) {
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
                  {13, Format("%s%09lld", kCallPrefix, static_cast<long long>(i))},
                  {22, flag},
                  {25, Format("%d,%02d", static_cast<int>(i % 1000 / 100), static_cast<int>(i % 100))}},
                 bars);
}

std::string FixedSizeLine(uint64_t index, LineKind kind) {
  const unsigned long long i = index;
  // The call starts somewhere on 23 December 2026 and ends up to 9:59 later.
  const unsigned long long minutes = i % 10;
  const unsigned long long seconds = i * 7 % 60;
  // Keeps the end on the same day: the latest start is second 85799, and even 599 seconds more
  // reach only 86398.
  const unsigned long long start = i * 37 % (86400 - 600);
  const unsigned long long end = start + minutes * 60 + seconds;
  const char* const clock = "2026-%02d-23 %02llu:%02llu:%02llu";
  std::string line =
      AocLine({{0, "AOC"},
               {1, Format("%09llu", i % 1000000000)},
               {2, "CDR"},
               {3, Format(clock, kind == LineKind::kInvalid ? 13 : 12, start / 3600, start / 60 % 60, start % 60)},
               {4, Format(clock, 12, end / 3600, end / 60 % 60, end % 60)},
               {5, "001"},
               {6, "PSTN"},
               {7, "HR"},
               {8, "1"},
               {9, "0"},
               {10, "0"},
               {11, "1"},
               {12, Format("09%08llu", i * 7919 % 100000000)},
               {13, Format("%s1%07llu", kCallPrefix, i % 10000000)},
               {14, "0"},
               {15, "0"},
               {16, "0"},
               {17, "0"},
               {18, "0"},
               {19, "0"},
               {20, "0"},
               {21, "0"},
               {22, kind == LineKind::kDropped ? "true" : "false"},
               {23, Format("%llu:%02llu", minutes, seconds)},
               {24, "0"},
               {25, Format("%02llu,%02llu", 10 + i % 90, i % 100)},
               {26, "HRK-"}});
  // Field 26, which the driver never reads, pads the line to its size.
  line.resize(kFixedSizeLineBytes - 2, 'x');
  // Two bytes short of kFixedSizeLineBytes, which leaves room for the CR LF that FixedSizeLines()
  // adds.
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
