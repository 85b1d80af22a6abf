// AOC lines and call descriptions for the tests, the fuzzers and the
// benchmarks: single lines with chosen fields, numbered lines whose calls a
// host can check as they come, and bodies of lines of one fixed size. The
// labels are written here byte for byte (code page 1250), so a wrong text in
// the driver shows up as a failing comparison.
#ifndef KALVENOR_TESTS_SUPPORT_AOC_LINE_BUILDER_H_
#define KALVENOR_TESTS_SUPPORT_AOC_LINE_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "kalvenor.h"
#include "tests/support/expected_texts.h"

namespace kalvenor::testing {

struct FieldText {
  int field;
  std::string text;
};

// The values of one valid call, at the fields the AOC format gives them.
inline std::string DefaultField(int field) {
  switch (field) {
    case 3: return "2026-12-01 08:15:30";
    case 4: return "2026-12-01 08:20:37";
    case 12: return "0987654321";
    case 13: return "385123456";
    case 22: return "false";
    case 23: return "5:07";
    case 25: return "12,50";
    default: break;
  }
  // A field the driver does not read. Appended, not "u" + text: GCC 12
  // warns falsely (-Wrestrict) about the insert that operator+ makes of it.
  std::string text = "u";
  text += std::to_string(field);
  return text;
}

// Fields 0 to `bars` joined by `bars` bars: the valid call's values, with
// `overrides` in place of the fields they name.
inline std::string AocLine(std::initializer_list<FieldText> overrides = {}, int bars = 26) {
  std::string line;
  for (int field = 0; field <= bars; ++field) {
    if (field > 0) line += '|';
    std::string text = DefaultField(field);
    for (const FieldText& o : overrides) {
      if (o.field == field) text = o.text;
    }
    line += text;
  }
  return line;
}

// The six pieces of a description, those of the valid call by default.
// Number and called number come with their quotes, or as "???".
struct Pieces {
  std::string number = "'385123456'";
  std::string called = "'0987654321'";
  std::string start = "01.12.2026 08:15:30";
  std::string end = "01.12.2026 08:20:37";
  std::string duration = "00:05:07";
  std::string amount = "12.50";
};

inline std::string Describe(const Pieces& p) {
  return "Broj: " + p.number + ", Pozvano: " + p.called + ", Po\xE8" "etak: " + p.start +
         ", Kraj: " + p.end + ", Trajanje: " + p.duration + ", Iznos: " + p.amount;
}

inline std::string PacketMessage(const std::string& line) {
  return kPacketHead + line;
}
inline std::string ValidMessage(const std::string& description) {
  return kValidHead + description;
}
inline std::string InvalidMessage(const std::string& description) {
  return kInvalidHead + description;
}

// The prefix that the numbers of generated lines begin with; a host asks
// for it with "&prefix=385" and gets the numbers without it.
inline constexpr char kCallPrefix[] = "385";

// Numbered lines: line i carries i in its number, so that a host can tell
// from each call it receives whether any call came twice, out of order or
// not at all. Line i is a call of 23 December 2026, 09:15:00 to 09:20:07, to
// 0911234567, from "385" and i in nine digits, of i % 1000 hundredths
// written with a decimal comma (which the driver reads under a
// decimal-point locale). Every tenth line is not a valid call: it is dropped
// by its flag, or lacks its called number, or ends before its duration.
std::string NumberedLine(int64_t i);  // without its line end
bool IsValidNumberedLine(int64_t i);
bool IsDroppedNumberedLine(int64_t i);  // logged once, nothing more
inline constexpr char kNumberedCalled[] = "0911234567";
// The number a valid line i reaches the host with (its prefix stripped).
std::string DeliveredNumber(int64_t i);
// The amount of a valid line i, in hundredths.
int64_t DeliveredHundredths(int64_t i);

// Lines of one fixed size, so that a body of N lines has exactly
// N * kFixedSizeLineBytes bytes: 26 "|", start and end in
// "YYYY-MM-DD HH:MM:SS" on 23 December 2026, called number in field 12,
// number in 13 (with the prefix 385), "false" in 22, duration "M:SS" in 23,
// an amount like "12,50" in 25, and field 26, which the driver never reads,
// padded to the size.
inline constexpr size_t kFixedSizeLineBytes = 150;  // its CR LF included

enum class LineKind {
  kValid,    // every value usable: logged, described and delivered
  kInvalid,  // month 13 in the start: logged with "???" and the raw line
  kDropped,  // flag field "true": only the first message is logged
};

// Line `index` of such a body, without its line end.
std::string FixedSizeLine(uint64_t index, LineKind kind = LineKind::kValid);
// `count` valid lines from `first` on, each ended by CR LF.
std::string FixedSizeLines(uint64_t first, size_t count);

// OLE day numbers (days since 30 December 1899) used by the tests.
inline constexpr double kDec01 = 46357.0;  // 1 December 2026
inline constexpr double kDec31 = 46387.0;  // 31 December 2026
inline constexpr double kSecondsPerDay = 86400.0;

inline constexpr double DayTime(double day, int hour, int minute, int second) {
  return day + (hour * 3600 + minute * 60 + second) / kSecondsPerDay;
}

// The value of a date-time or a span, as a plain double: the shared records
// are packed to 4 bytes, so their doubles must not be bound to a reference
// (as the test macros do) where they lie.
inline double Days(const KalvenorDateTime& value) { return value.dValue; }
inline double Days(const KalvenorDateTimeSpan& value) { return value.dValue; }

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_SUPPORT_AOC_LINE_BUILDER_H_
