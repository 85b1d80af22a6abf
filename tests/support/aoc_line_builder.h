// AOC lines and call descriptions for the call-path tests. The labels are
// written here byte for byte (code page 1250), so a wrong text in the driver
// shows up as a failing comparison.
#ifndef KALVENOR_TESTS_SUPPORT_AOC_LINE_BUILDER_H_
#define KALVENOR_TESTS_SUPPORT_AOC_LINE_BUILDER_H_

#include <initializer_list>
#include <string>
#include <string_view>

#include "call_records/call_line_parser.h"
#include "kalvenor.h"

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
  return "Primljen je paket podataka: " + line;
}
inline std::string ValidMessage(const std::string& description) {
  return "Primljen je razgovor - " + description;
}
inline std::string InvalidMessage(const std::string& description) {
  return "Primljen je razgovor s neispravnim podacima: " + description;
}

// ParseCallLine with a buffer that still holds an earlier, longer message,
// as the line splitter's buffer does.
inline void ParseLine(HostRecord* host, std::string_view line, std::string_view prefix) {
  std::string buffer(300, '#');
  ParseCallLine(host, line, prefix, &buffer);
}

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
