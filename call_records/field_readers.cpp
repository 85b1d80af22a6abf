#include "call_records/field_readers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "call_records/field_map.h"
#include "platform/date_time.h"
#include "platform/text.h"

namespace kalvenor {
namespace {

// The component's characters, shortened where the field ends.
std::string_view Component(std::string_view field, DateTimeComponent component) {
  const size_t position = static_cast<size_t>(component.position);
  if (position >= field.size()) return {};
  return field.substr(position, static_cast<size_t>(component.length));
}

// A number read like atoi: the usual text, a few digits and nothing else,
// directly, anything else with ReadInt's white space, sign and saturation
// rules.
int ReadDigitsOrInt(std::string_view text) {
  constexpr size_t kMostDigitsWithoutOverflow = 9;
  if (text.size() > kMostDigitsWithoutOverflow) return platform::ReadInt(text);
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return platform::ReadInt(text);
    value = value * 10 + (c - '0');
  }
  return value;
}

int ReadComponent(std::string_view field, DateTimeComponent component) {
  return ReadDigitsOrInt(Component(field, component));
}

constexpr DateTimeComponent kComponents[] = {kYear, kMonth, kDay, kHour, kMinute, kSecond};

// The length at which every component is complete.
constexpr size_t kFullLength = [] {
  size_t end = 0;
  for (const DateTimeComponent component : kComponents) {
    end = std::max(end, static_cast<size_t>(component.position + component.length));
  }
  return end;
}();

// The usual date-time text is read eight bytes at a time, from three words
// that cover it: at its start, at 8 and at its end.
constexpr size_t kWordBytes = 8;
static_assert(kFullLength > kWordBytes && kFullLength <= 3 * kWordBytes);
constexpr size_t kWordStarts[] = {0, kWordBytes, kFullLength - kWordBytes};

// The first word that holds the whole of a component.
constexpr size_t WordOfWhole(DateTimeComponent component) {
  for (size_t word = 0; word < 3; ++word) {
    if (static_cast<size_t>(component.position) >= kWordStarts[word] &&
        static_cast<size_t>(component.position + component.length) <= kWordStarts[word] + kWordBytes) {
      return word;
    }
  }
  throw "a component lies across two words";
}

// For each word, the bytes that hold a component's digit.
constexpr auto kDigitBytes = [] {
  std::array<uint64_t, 3> masks{};
  for (const DateTimeComponent component : kComponents) {
    for (int i = 0; i < component.length; ++i) {
      const size_t position = static_cast<size_t>(component.position + i);
      for (size_t word = 0; word < 3; ++word) {
        const size_t start = kWordStarts[word];
        if (position >= start && position < start + kWordBytes) {
          masks[word] |= uint64_t{0xFF} << (8 * (position - start));
        }
      }
    }
  }
  return masks;
}();

constexpr uint64_t EveryByte(unsigned char byte) { return 0x0101010101010101ULL * byte; }

// Whether every byte of `word` that the mask marks is a decimal digit: XORed
// with '0' a digit's byte is 0 to 9, so its high half is 0 and its low half
// plus 6 stays below 16.
constexpr bool AllDigits(uint64_t word, uint64_t mask) {
  const uint64_t x = word ^ EveryByte('0');
  const uint64_t high = x & EveryByte(0xF0);
  const uint64_t low_plus_six = ((x & EveryByte(0x0F)) + EveryByte(6)) & EveryByte(0xF0);
  return ((high | low_plus_six) & mask) == 0;
}

// The usual date-time text, whose components are complete and all digits,
// read in one go; false for any other text, which is read component by
// component.
bool ReadDigitsOnly(std::string_view field, platform::DateParts* parts) {
  if (field.size() < kFullLength) return false;
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t words[3];
    for (size_t word = 0; word < 3; ++word) {
      std::memcpy(&words[word], field.data() + kWordStarts[word], kWordBytes);
    }
    if (!AllDigits(words[0], kDigitBytes[0]) || !AllDigits(words[1], kDigitBytes[1]) ||
        !AllDigits(words[2], kDigitBytes[2])) {
      return false;
    }
    // Two digits side by side become their value in the first one's byte:
    // with every other byte cleared, x * 10 + (x >> 8) puts d * 10 + e in
    // the byte of each digit d followed by e, and no byte carries over.
    uint64_t pairs[3];
    for (size_t word = 0; word < 3; ++word) {
      const uint64_t digits = (words[word] ^ EveryByte('0')) & kDigitBytes[word];
      pairs[word] = digits * 10 + (digits >> 8);
    }
    // Each component's value from its pairs, every place fixed at compile
    // time.
    auto value = [&]<size_t kIndex>() {
      constexpr DateTimeComponent kComponent = kComponents[kIndex];
      constexpr size_t kWord = WordOfWhole(kComponent);
      constexpr size_t kShift = 8 * (static_cast<size_t>(kComponent.position) - kWordStarts[kWord]);
      const int first = static_cast<int>((pairs[kWord] >> kShift) & 0xFF);
      if constexpr (kComponent.length == 2) {
        return first;
      } else {
        static_assert(kComponent.length == 4);
        return first * 100 + static_cast<int>((pairs[kWord] >> (kShift + 16)) & 0xFF);
      }
    };
    parts->year = value.template operator()<0>();
    parts->month = value.template operator()<1>();
    parts->day = value.template operator()<2>();
    parts->hour = value.template operator()<3>();
    parts->minute = value.template operator()<4>();
    parts->second = value.template operator()<5>();
    return true;
  } else {
    bool all_digits = true;
    auto digits = [&](DateTimeComponent component) {
      int value = 0;
      for (int i = 0; i < component.length; ++i) {
        const unsigned digit = static_cast<unsigned char>(field[static_cast<size_t>(component.position + i)]) - '0';
        all_digits = all_digits && digit <= 9;
        value = value * 10 + static_cast<int>(digit);
      }
      return value;
    };
    parts->year = digits(kYear);
    parts->month = digits(kMonth);
    parts->day = digits(kDay);
    parts->hour = digits(kHour);
    parts->minute = digits(kMinute);
    parts->second = digits(kSecond);
    return all_digits;
  }
}

bool StartsWithWord(std::string_view text, std::string_view lower_word) {
  if (text.size() < lower_word.size()) return false;
  for (size_t i = 0; i < lower_word.size(); ++i) {
    const char c = text[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != lower_word[i]) return false;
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

// Reads the run of digits at `*at` (before `end`) onto the end of
// `*value` and moves `*at` past it; gives how many digits there were. A
// caller that takes no more digits than fit ignores the value of a longer
// run, which wraps.
size_t AppendDigitRun(const char** at, const char* end, uint64_t* value) {
  const char* const first = *at;
  const char* p = first;
  uint64_t number = *value;
  unsigned digit = 0;
  while (p != end && (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9) {
    number = number * 10 + digit;
    ++p;
  }
  *at = p;
  *value = number;
  return static_cast<size_t>(p - first);
}

// The usual amount, digits with at most one decimal separator and at most
// 15 digits, read directly: after the exchange of "." and "," (and "#")
// such a text is digits, the locale's one-byte separator and digits, and
// its value is the digits as an integer, exact in a double, divided by an
// exact power of ten, so the division rounds it as a full decimal reader
// does. Anything else (a sign, blanks, an exponent, more digits, another
// character) is left to the full reading.
std::optional<double> ReadPlainAmount(std::string_view field, bool decimal_comma,
                                      std::string_view decimal_separator) {
  constexpr size_t kMostDigits = 15;
  static constexpr double kPowersOfTen[kMostDigits + 1] = {
      1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // With x87 arithmetic (FLT_EVAL_METHOD 2) the quotient would be rounded
  // twice, to extended and then to double precision, and could miss the
  // nearest double; there every amount takes the full reading.
  if (FLT_EVAL_METHOD != 0 || field.empty() || field.size() > kMostDigits + 1 ||
      decimal_separator.size() != 1) {
    return std::nullopt;
  }
  const char separator = decimal_separator[0];
  const char* at = field.data();
  const char* const end = at + field.size();
  uint64_t digits = 0;
  const size_t whole_digits = AppendDigitRun(&at, end, &digits);
  size_t fraction_digits = 0;
  if (at != end) {
    // What the exchange of separators makes of the byte.
    const char c = *at++;
    const char exchanged = c == '.'   ? ','
                           : c == ',' ? '.'
                           : c == '#' ? (decimal_comma ? ',' : '.')
                                      : c;
    if (exchanged != separator) return std::nullopt;
    fraction_digits = AppendDigitRun(&at, end, &digits);
    if (at != end) return std::nullopt;
  }
  const size_t count = whole_digits + fraction_digits;
  if (count == 0 || count > kMostDigits) return std::nullopt;
  return static_cast<double>(digits) / kPowersOfTen[fraction_digits];
}

// The usual duration text, digits or digits ":" digits with at most nine
// of each, read in one pass; false for any other text.
bool ReadPlainDuration(std::string_view field, int64_t* minutes, int64_t* rest) {
  constexpr size_t kMostDigits = 9;
  const char* at = field.data();
  const char* const end = at + field.size();
  uint64_t value = 0;
  if (AppendDigitRun(&at, end, &value) > kMostDigits) return false;
  *minutes = static_cast<int64_t>(value);
  if (at == end) return true;
  if (*at != ':') return false;
  ++at;
  value = 0;
  if (AppendDigitRun(&at, end, &value) > kMostDigits || at != end) return false;
  *rest = static_cast<int64_t>(value);
  return true;
}

}  // namespace

KalvenorDateTime ReadDateTimeText(std::string_view field) {
  platform::DateParts parts;
  return ReadDateTimeText(field, &parts);
}

KalvenorDateTime ReadDateTimeText(std::string_view field, platform::DateParts* parts) {
  std::string_view digits;
  ReadDateTimeParts(field, parts, &digits);
  int64_t day_number = 0;
  return platform::DateTimeFromParts(*parts, &day_number);
}

void ReadDateTimeParts(std::string_view field, platform::DateParts* parts, std::string_view* digits) {
  *digits = {};
  if (ReadDigitsOnly(field, parts)) {
    *digits = field;
    return;
  }
  parts->year = ReadComponent(field, kYear);
  parts->month = ReadComponent(field, kMonth);
  parts->day = ReadComponent(field, kDay);
  parts->hour = ReadComponent(field, kHour);
  parts->minute = ReadComponent(field, kMinute);
  parts->second = ReadComponent(field, kSecond);
}

KalvenorDateTimeSpan ReadDurationText(std::string_view field) {
  int64_t seconds = 0;
  return ReadDurationText(field, &seconds);
}

KalvenorDateTimeSpan ReadDurationText(std::string_view field, int64_t* seconds) {
  // Minutes and seconds read like atoi, each within 32 bits: the total is
  // exact in a double, and so is its reading back from the span.
  int64_t minutes = 0;
  int64_t rest = 0;
  if (!ReadPlainDuration(field, &minutes, &rest)) {
    const size_t colon = field.find(':');
    minutes = ReadDigitsOrInt(field.substr(0, colon));
    rest = colon == std::string_view::npos ? 0 : ReadDigitsOrInt(field.substr(colon + 1));
  }
  *seconds = minutes * 60 + rest;
  return platform::SpanOfSeconds(*seconds);
}

bool DecimalCommaInUse() { return DecimalCommaInUse(platform::DecimalSeparator()); }

bool DecimalCommaInUse(std::string_view decimal_separator) {
  // The probe of every line: does 0.5 formatted by "%10.2f" under the
  // current numeric locale hold a comma? That text is blanks, the digits
  // 0, 5 and 0, and the locale's decimal point, which is what localeconv()
  // gives as decimal_point: the whole text with glibc, its first character
  // with the Windows C runtime. No grouping is asked for, so no thousands
  // separator appears. So looking at decimal_point answers the probe
  // exactly, still under the locale in force for this line, without
  // formatting a number (which cost a fifth of a line's time).
#if defined(_WIN32)
  return decimal_separator[0] == ',';
#else
  if (decimal_separator.size() == 1) return decimal_separator[0] == ',';
  return decimal_separator.find(',') != std::string_view::npos;
#endif
}

double ReadAmountText(std::string_view field, bool decimal_comma) {
  return ReadAmountText(field, decimal_comma, platform::DecimalSeparator());
}

double ReadAmountText(std::string_view field, bool decimal_comma,
                      std::string_view decimal_separator) {
  if (const std::optional<double> plain = ReadPlainAmount(field, decimal_comma, decimal_separator)) {
    return *plain;
  }
  std::string text(field);
  const char first = decimal_comma ? '.' : ',';
  const char second = decimal_comma ? ',' : '.';
  platform::ReplaceAll(&text, first, '#');
  platform::ReplaceAll(&text, second, first);
  platform::ReplaceAll(&text, '#', second);
  if (const std::optional<double> word = ReadNonFiniteWord(text)) return *word;
  return platform::ReadDouble(text, decimal_separator);
}

}  // namespace kalvenor
