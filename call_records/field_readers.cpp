#include "call_records/field_readers.h"

#include <limits>
#include <optional>
#include <string>

#include "call_records/field_map.h"
#include "platform/types/date_time.h"
#include "platform/types/text.h"

namespace kalvenor {
namespace {

// A component read like atoi from its characters, shortened where the
// field ends. A template, so that each component's reading is compiled for
// its own place and length: as a plain function (not inlined: it is called
// twelve times a line) a whole poll takes 172 more instructions per line on
// x86-64 (2.4 %) and 278 on i386 (2.8 %; callgrind).
template <const DateTimeComponent& kComponent>
int ReadComponent(std::string_view field) {
  constexpr size_t kPosition = static_cast<size_t>(kComponent.position);
  if (kPosition >= field.size()) return 0;
  return platform::ReadInt(field.substr(kPosition, static_cast<size_t>(kComponent.length)));
}

bool StartsWithWord(std::string_view text, std::string_view lower_word) {
  if (text.size() < lower_word.size()) return false;
  for (size_t i = 0; i < lower_word.size(); ++i) {
    if (platform::AsciiLower(text[i]) != lower_word[i]) return false;
  }
  return true;
}

// The C runtime's atof also reads the words "inf", "infinity" and "nan", in
// any letter case, after white space and a sign. ReadDouble keeps to decimal
// notation; the words are recognised here so that such an amount comes out
// as the number that is not finite, which the check then rejects, instead of
// as a valid charge of 0.
std::optional<double> ReadNonFiniteWord(std::string_view text) {
  text = platform::TrimLeft(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (StartsWithWord(text, "inf")) {
    const double infinity = std::numeric_limits<double>::infinity();
    return negative ? -infinity : infinity;
  }
  if (StartsWithWord(text, "nan")) return std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

}  // namespace

DateTimeField ReadDateTimeText(std::string_view field) {
  DateTimeField read;
  platform::DateParts& parts = read.parts;
  parts.year = ReadComponent<kYear>(field);
  parts.month = ReadComponent<kMonth>(field);
  parts.day = ReadComponent<kDay>(field);
  parts.hour = ReadComponent<kHour>(field);
  parts.minute = ReadComponent<kMinute>(field);
  parts.second = ReadComponent<kSecond>(field);
  read.value = platform::DateTimeFromParts(parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second);
  return read;
}

KalvenorDateTimeSpan ReadDurationText(std::string_view field) {
  const size_t colon = field.find(':');
  const int minutes = platform::ReadInt(field.substr(0, colon));
  const int seconds = colon == std::string_view::npos ? 0 : platform::ReadInt(field.substr(colon + 1));
  return platform::SpanFromParts(0, 0, minutes, seconds);
}

bool DecimalCommaInUse(std::string_view decimal_point) {
  // "%10.2f" of 0.5 is blanks, the digits 0, 5 and 0 and the decimal point
  // that printf writes (no grouping is asked for), so it holds a comma
  // exactly when that decimal point does.
  return platform::PrintedDecimalPoint(decimal_point).find(',') != std::string_view::npos;
}

double ReadAmountText(std::string_view field, bool decimal_comma, std::string_view separator) {
  // Every `first` becomes "#", then every `second` becomes `first`, then
  // every "#" becomes `second`: in one pass, `first` and `second` trade
  // places and a "#" of the field becomes `second` too.
  const char first = decimal_comma ? '.' : ',';
  const char second = decimal_comma ? ',' : '.';
  std::string text(field);
  for (char& c : text) {
    if (c == first || c == '#') {
      c = second;
    } else if (c == second) {
      c = first;
    }
  }
  if (const std::optional<double> word = ReadNonFiniteWord(text)) return *word;
  return platform::ReadDouble(text, separator);
}

}  // namespace kalvenor
