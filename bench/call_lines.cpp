/*
 * Writes synthetic call lines whose values follow from the index and the kind by arithmetic, so
 * the same index gives the same line in each run, and joins consecutive lines into a body.
 */
#include "bench/call_lines.h"

#include <cstdio>

namespace kalvenor::bench {
namespace {

constexpr size_t kLineText = kCallLineBytes - 2;  // without CR LF
constexpr uint64_t kDaySeconds = 86400;

}  // namespace

std::string CallLine(uint64_t index, LineKind kind) {
  // The call starts somewhere on 23 December 2026 and ends up to 9:59 later.
  const uint64_t minutes = index % 10;
  const uint64_t seconds = index * 7 % 60;
  // A start below 85800 keeps the end on the same day: the latest start, 85799, plus 9:59 gives
  // 86398, or 23:59:58. Index 1 lasts 1:07, from 00:00:37 to 00:01:44.
  const uint64_t start = index * 37 % (kDaySeconds - 600);
  const uint64_t end = start + minutes * 60 + seconds;
  // Only the start gets month 13; the end stays a real date.
  const int month = kind == LineKind::kInvalid ? 13 : 12;
  char text[256];
  const int length = std::snprintf(
      text, sizeof text,
      "AOC|%09llu|CDR|2026-%02d-23 %02llu:%02llu:%02llu|2026-12-23 %02llu:%02llu:%02llu"
      "|001|PSTN|HR|1|0|0|1|09%08llu|%s1%07llu|0|0|0|0|0|0|0|0|%s|%llu:%02llu|0|%02llu,%02llu|HRK-",
      static_cast<unsigned long long>(index % 1000000000ULL), month,
      static_cast<unsigned long long>(start / 3600), static_cast<unsigned long long>(start / 60 % 60),
      static_cast<unsigned long long>(start % 60), static_cast<unsigned long long>(end / 3600),
      static_cast<unsigned long long>(end / 60 % 60), static_cast<unsigned long long>(end % 60),
      static_cast<unsigned long long>(index * 7919 % 100000000ULL), kCallPrefix,
      static_cast<unsigned long long>(index % 10000000ULL),
      kind == LineKind::kDropped ? "true" : "false", static_cast<unsigned long long>(minutes),
      static_cast<unsigned long long>(seconds), static_cast<unsigned long long>(10 + index % 90),
      static_cast<unsigned long long>(index % 100));
  std::string line(text, length > 0 ? static_cast<size_t>(length) : 0);
  // Field 26, which the driver never reads, pads the line to its fixed size.
  if (line.size() < kLineText) line.append(kLineText - line.size(), 'x');
  // Cuts a line that came out longer, so that either way 148 bytes remain and the size computed
  // from a line count holds.
  line.resize(kLineText);
  return line;
}

std::string CallLines(uint64_t first, size_t count) {
  std::string body;
  body.reserve(count * kCallLineBytes);
  for (size_t i = 0; i < count; ++i) {
    body += CallLine(first + i);
    body += "\r\n";
  }
  return body;
}

}  // namespace kalvenor::bench
