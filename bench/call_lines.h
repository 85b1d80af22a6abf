// Generated AOC call lines: every line has the same length, so that a body
// of N lines has exactly N * kCallLineBytes bytes.
#ifndef KALVENOR_BENCH_CALL_LINES_H_
#define KALVENOR_BENCH_CALL_LINES_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace kalvenor::bench {

// Bytes of one generated line, its CR LF included.
inline constexpr size_t kCallLineBytes = 150;

// The prefix that the generated numbers begin with ("&prefix=385").
inline constexpr char kCallPrefix[] = "385";

enum class LineKind {
  kValid,    // every value usable: logged, described and delivered
  kInvalid,  // month 13 in the start: logged with "???" and the raw line
  kDropped,  // flag field "true": only the first message is logged
};

// Line `index` of a body, without its line end: 26 "|", start and end in
// "YYYY-MM-DD HH:MM:SS", called number in field 12, number in 13, "false"
// in 22, duration "M:SS" in 23 and an amount like "12,50" in 25.
std::string CallLine(uint64_t index, LineKind kind = LineKind::kValid);

// `count` valid lines from `first` on, each ended by CR LF.
std::string CallLines(uint64_t first, size_t count);

}  // namespace kalvenor::bench

#endif  // KALVENOR_BENCH_CALL_LINES_H_
