/*
 * Builds made-up call records as text lines, each with the result that a reader of the line should
 * reach. GenerateCalls, whose options must have passed CheckGeneratorOptions, seeds one
 * SeededRandom, lets PlanOutcomes settle which lines are valid, invalid or dropped, and has
 * MakeLine write them one by one. RenderBody then joins the texts with the chosen line ends. All
 * draws share that one stream, so adding, removing or moving a draw changes what later ones give
 * for the same seed.
 */
#include "simulator/call_generator.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "simulator/seeded_random.h"

namespace kalvenor::sim {
namespace {

// Field positions of the line format, and the number of fields written.
constexpr std::size_t kStartField = 3;
constexpr std::size_t kCalledField = 12;
constexpr std::size_t kNumberField = 13;
constexpr std::size_t kFlagField = 22;
constexpr std::size_t kDurationField = 23;
constexpr std::size_t kAmountField = 25;
constexpr std::size_t kFieldCount = 28;  // fields 0 to 27; the last one is the empty tail

// The first call starts at this time; each further one a little later.
constexpr int kBaseYear = 2026;
constexpr unsigned kBaseMonth = 12;
constexpr unsigned kBaseDay = 22;
// 28800 seconds, 08:00:00. GenerateCalls adds a gap of 37 to 636 seconds before the first line
// too, so that line starts between 08:00:37 and 08:10:36.
constexpr int kBaseSecondOfDay = 8 * 3600;

// Ways a line is made invalid, and flag texts that make it dropped.
enum class Fault { kEmptyNumber, kEmptyCalled, kMonth13, kNegativeAmount, kNoDuration };
struct FaultRow {
  Fault fault;
  const char* name;
};
constexpr std::array<FaultRow, 5> kFaults = {{
    {Fault::kEmptyNumber, "empty number"},
    {Fault::kEmptyCalled, "empty called number"},
    {Fault::kMonth13, "month 13 in the start"},
    {Fault::kNegativeAmount, "negative amount"},
    {Fault::kNoDuration, "line ends before the duration"},
}};
constexpr std::array<const char*, 4> kDropFlags = {"true", "0", "", "no"};

// Area codes of called numbers.
constexpr std::array<const char*, 8> kAreas = {"1", "21", "31", "51", "91", "92", "95", "98"};

struct LineEndRow {
  LineEnd mode;
  const char* name;
  const char* bytes;
};
// The kMixed row has no bytes of its own: LineEndBytes swaps that mode for one of the other three
// before it searches here.
constexpr std::array<LineEndRow, 4> kLineEnds = {{
    {LineEnd::kCrLf, "crlf", "\r\n"},
    {LineEnd::kLf, "lf", "\n"},
    {LineEnd::kCr, "cr", "\r"},
    {LineEnd::kMixed, "mixed", ""},
}};

struct Stamp {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
};

// The stamp `seconds` after midnight of the base day (calendar arithmetic of
// the proleptic Gregorian calendar).
Stamp StampAfterBase(long long seconds) {
  using namespace std::chrono;
  // Days are added to a sys_days, a plain day count, and only the sum is turned back into a date,
  // so month and year ends come out right. 90061 seconds are 1 day and 3661 seconds: 2026-12-23
  // 01:01:01.
  const sys_days base{year{kBaseYear} / month{kBaseMonth} / day{kBaseDay}};
  // The offset must not be negative, since / and % round toward zero and would give a negative
  // time of day.
  const long long days = seconds / 86400;
  const long long rest = seconds % 86400;
  const year_month_day date{base + std::chrono::days{days}};
  return Stamp{static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
               static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(rest / 3600),
               static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60)};
}

// The zero-padded widths put the month at characters 5 and 6, which the month fault in MakeLine
// overwrites.
std::string FormatStamp(const Stamp& s) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", s.year, s.month, s.day, s.hour,
                s.minute, s.second);
  return text;
}

std::string Digits(SeededRandom& random, int count) {
  std::string digits;
  for (int i = 0; i < count; ++i) digits.push_back(static_cast<char>('0' + random.Below(10)));
  return digits;
}

// "12,50": whole units, a decimal comma and two decimals.
std::string FormatAmount(long long cents) {
  char text[40];
  // The sign is written apart from the digits because -5 / 100 is 0 and would lose it: -5 cents
  // become "-0,05".
  const long long magnitude = cents < 0 ? -cents : cents;
  std::snprintf(text, sizeof text, "%s%lld,%02lld", cents < 0 ? "-" : "", magnitude / 100,
                magnitude % 100);
  return text;
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& start) {
  if (start.size() > text.size()) return false;
  return std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

std::string JoinFields(const std::array<std::string, kFieldCount>& fields, std::size_t count) {
  std::string line;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) line.push_back('|');
    line += fields[i];
  }
  return line;
}

// The outcome of every line: exact counts, shuffled by the seed.
std::vector<LineOutcome> PlanOutcomes(const GeneratorOptions& options, SeededRandom& random) {
  const auto calls = static_cast<std::size_t>(options.calls);
  const auto invalid = std::min<std::size_t>(
      calls, static_cast<std::size_t>(std::llround(options.invalid_share * options.calls)));
  // Both shares can round up, so dropped lines get only what the invalid ones leave: 5 calls with
  // shares 0.5 and 0.5 give 3 invalid and 2 dropped. This also keeps the second fill_n inside the
  // vector.
  const auto dropped = std::min<std::size_t>(
      calls - invalid, static_cast<std::size_t>(std::llround(options.dropped_share * options.calls)));
  std::vector<LineOutcome> outcomes(calls, LineOutcome::kValid);
  std::fill_n(outcomes.begin(), invalid, LineOutcome::kInvalid);
  std::fill_n(outcomes.begin() + static_cast<std::ptrdiff_t>(invalid), dropped, LineOutcome::kDropped);
  // Fisher-Yates shuffle from the back: each place swaps with a random one at or before it, so the
  // counts stay as filled and only positions change.
  for (std::size_t i = calls; i > 1; --i) {
    std::swap(outcomes[i - 1], outcomes[random.Below(i)]);
  }
  return outcomes;
}

// Draws the values and fills line.call first, then writes the fields, and damages them last if the
// outcome asks for it. The expected values are therefore those of the undamaged line, whatever the
// outcome.
GeneratedLine MakeLine(std::size_t index, long long start_offset, LineOutcome outcome,
                       const GeneratorOptions& options, SeededRandom& random) {
  GeneratedLine line;
  line.outcome = outcome;

  const Stamp start = StampAfterBase(start_offset);
  const int minutes = static_cast<int>(random.Below(25));
  const int seconds = static_cast<int>(random.Below(60));
  const Stamp end = StampAfterBase(start_offset + minutes * 60 + seconds);
  const long long cents = static_cast<long long>(random.Below(5000));

  ExpectedCall& call = line.call;
  call.year = start.year;
  call.month = start.month;
  call.day = start.day;
  call.hour = start.hour;
  call.minute = start.minute;
  call.second = start.second;
  call.start_text = FormatStamp(start);
  call.duration_seconds = minutes * 60 + seconds;
  call.called = std::string("0") + kAreas[random.Below(kAreas.size())] + Digits(random, 7);
  // Three of four numbers get the prefix on average. With an empty prefix the && skips the draw,
  // so the later draws shift against a run that has one.
  const bool with_prefix = !options.prefix.empty() && random.Below(4) != 0;
  call.raw_number = (with_prefix ? options.prefix : std::string()) + "1" + Digits(random, 6);
  // The rule is applied even when no prefix was added, since a number can begin with it by chance:
  // prefix "1" turns 1234567 into 234567.
  call.number = StripPrefix(call.raw_number, options.prefix);
  call.amount = static_cast<double>(cents) / 100.0;

  char duration[24];
  std::snprintf(duration, sizeof duration, "%d:%02d", minutes, seconds);
  char sequence[24];
  std::snprintf(sequence, sizeof sequence, "%zu", 100001 + index);
  char cell[24];
  std::snprintf(cell, sizeof cell, "C%04u", static_cast<unsigned>(random.Below(10000)));
  char trunk[24];
  std::snprintf(trunk, sizeof trunk, "T%02u", static_cast<unsigned>(random.Below(100)));

  // The position in this list is the field number, so it must agree with the field constants
  // above. The empty last entry makes the line end in "|".
  std::array<std::string, kFieldCount> fields = {
      "AOC", sequence, "CDR", call.start_text, FormatStamp(end), "HR", "VOICE", cell, "1", "0", "OUT",
      trunk, call.called, call.raw_number, "0", "0", "STD", random.Below(2) == 0 ? "T1" : "T2", "0",
      "0", "N", "1", "false", duration, "EUR", FormatAmount(cents), "OK", ""};
  std::size_t field_count = kFieldCount;

  if (outcome == LineOutcome::kInvalid) {
    const FaultRow& row = kFaults[random.Below(kFaults.size())];
    line.fault = row.name;
    switch (row.fault) {
      case Fault::kEmptyNumber:
        fields[kNumberField].clear();
        break;
      case Fault::kEmptyCalled:
        fields[kCalledField].clear();
        break;
      case Fault::kMonth13:
        fields[kStartField].replace(5, 2, "13");
        break;
      case Fault::kNegativeAmount:
        // The added cent keeps the amount below zero when cents is 0: it becomes "-0,01", where
        // plain negation would give "0,00".
        fields[kAmountField] = FormatAmount(-(1 + cents));
        break;
      case Fault::kNoDuration:
        // Fields 0 to 22 and the "|" that closes the flag: the flag is read
        // and passes, the duration field is never reached.
        field_count = kDurationField;
        break;
    }
  } else if (outcome == LineOutcome::kDropped) {
    fields[kFlagField] = kDropFlags[random.Below(kDropFlags.size())];
    line.fault = "flag '" + fields[kFlagField] + "'";
  }
  line.text = JoinFields(fields, field_count);
  // JoinFields writes separators only between fields, so the one after the flag is added here.
  // Only the kNoDuration case sets this count.
  if (field_count == kDurationField) line.text.push_back('|');
  return line;
}

}  // namespace

std::optional<LineEnd> ParseLineEnd(std::string_view text) {
  for (const LineEndRow& row : kLineEnds) {
    if (text == row.name) return row.mode;
  }
  return std::nullopt;
}

const char* LineEndName(LineEnd mode) {
  for (const LineEndRow& row : kLineEnds) {
    if (row.mode == mode) return row.name;
  }
  return "?";
}

std::string_view LineEndBytes(LineEnd mode, std::size_t index) {
  if (mode == LineEnd::kMixed) {
    constexpr std::array<LineEnd, 3> kTurns = {LineEnd::kCrLf, LineEnd::kLf, LineEnd::kCr};
    mode = kTurns[index % kTurns.size()];
  }
  for (const LineEndRow& row : kLineEnds) {
    if (row.mode == mode) return row.bytes;
  }
  return "\r\n";
}

const char* OutcomeName(LineOutcome outcome) {
  switch (outcome) {
    case LineOutcome::kValid:
      return "valid";
    case LineOutcome::kInvalid:
      return "invalid";
    case LineOutcome::kDropped:
      return "dropped";
  }
  return "?";
}

std::string CheckGeneratorOptions(const GeneratorOptions& options) {
  if (options.calls < 0 || options.calls > kMaxCalls) {
    return "the number of calls must lie between 0 and " + std::to_string(kMaxCalls);
  }
  auto share_ok = [](double share) { return std::isfinite(share) && share >= 0.0 && share <= 1.0; };
  if (!share_ok(options.invalid_share)) return "the invalid share must lie between 0 and 1";
  if (!share_ok(options.dropped_share)) return "the dropped share must lie between 0 and 1";
  if (options.invalid_share + options.dropped_share > 1.0) {
    return "the invalid and dropped shares together must not exceed 1";
  }
  // A "|" in the prefix would push the flag, duration and amount to later positions, and a line
  // break would cut the record in two.
  if (options.prefix.find_first_of("|\r\n") != std::string::npos) {
    return "the prefix must not hold \"|\" or a line break";
  }
  return {};
}

std::vector<GeneratedLine> GenerateCalls(const GeneratorOptions& options) {
  SeededRandom random(options.seed);
  const std::vector<LineOutcome> outcomes = PlanOutcomes(options, random);
  std::vector<GeneratedLine> lines;
  lines.reserve(outcomes.size());
  // Needs 64 bits: 5000000 gaps of up to 636 seconds can add up to 3180000000, more than a 32-bit
  // int holds.
  long long start_offset = kBaseSecondOfDay;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    start_offset += 37 + static_cast<long long>(random.Below(600));
    lines.push_back(MakeLine(i, start_offset, outcomes[i], options, random));
  }
  return lines;
}

std::string RenderBody(const std::vector<GeneratedLine>& lines, LineEnd mode) {
  std::size_t size = 0;
  // CR LF, the longest line end, takes two bytes, so the reserved size is enough for every mode.
  for (const GeneratedLine& line : lines) size += line.text.size() + 2;
  std::string body;
  body.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    body += lines[i].text;
    body += LineEndBytes(mode, i);
  }
  return body;
}

std::string StripPrefix(const std::string& number, const std::string& prefix) {
  // A number equal to the prefix is kept whole, so stripping never leaves an empty text. Prefix
  // "385" turns 3851234567 into 1234567.
  if (!prefix.empty() && number.size() > prefix.size() && StartsWithIgnoringCase(number, prefix)) {
    return number.substr(prefix.size());
  }
  return number;
}

}  // namespace kalvenor::sim
