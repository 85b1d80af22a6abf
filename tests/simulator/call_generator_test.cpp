/*
 * Generates call lines from fixed seeds and takes them apart again to check that text, outcome and
 * expected values agree. Options builds the generator settings, and Fields and Bars cut a line
 * independently of the generator, so that a field in the wrong place is noticed. The outcome of a
 * line decides which checks apply: a valid line must agree with its ExpectedCall, while an invalid
 * or dropped one must show the fault it names. Line ends, prefix stripping and the option check
 * are tested with tables of their own.
 */
#include "simulator/call_generator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace kalvenor::sim {
namespace {

// The fields of a line as the driver cuts them: field k lies between the
// k-th and the (k+1)-th "|"; field 0 and the text after the last "|" are
// returned too, the latter as the last element.
std::vector<std::string> Fields(const std::string& line) {
  // A line with n bars gives n + 1 elements, and empty fields are kept so that the indexes stay
  // right: "a|b|" becomes "a", "b" and "".
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = line.find('|', start);
    fields.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return fields;
}

std::size_t Bars(const std::string& line) {
  std::size_t bars = 0;
  for (char c : line) bars += c == '|';
  return bars;
}

GeneratorOptions Options(int calls, std::uint64_t seed, double invalid, double dropped,
                         std::string prefix = {}) {
  GeneratorOptions options;
  options.calls = calls;
  options.seed = seed;
  options.invalid_share = invalid;
  options.dropped_share = dropped;
  options.prefix = std::move(prefix);
  return options;
}

TEST(CallGenerator, SameSeedGivesSameLinesAndOtherSeedOtherLines) {
  const auto first = GenerateCalls(Options(50, 7, 0.2, 0.2, "385"));
  const auto again = GenerateCalls(Options(50, 7, 0.2, 0.2, "385"));
  const auto other = GenerateCalls(Options(50, 8, 0.2, 0.2, "385"));
  ASSERT_EQ(first.size(), 50u);
  EXPECT_EQ(RenderBody(first, LineEnd::kCrLf), RenderBody(again, LineEnd::kCrLf));
  // The rendered body does not carry the outcomes, so they are compared one by one.
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].outcome, again[i].outcome) << "line " << i;
  }
  EXPECT_NE(RenderBody(first, LineEnd::kCrLf), RenderBody(other, LineEnd::kCrLf));
}

TEST(CallGenerator, OutcomeCountsFollowTheShares) {
  struct Case {
    int calls;
    double invalid;
    double dropped;
    int want_invalid;
    int want_dropped;
  };
  // With 7 calls and two shares of 0.5, each share comes to 3.5 and would round to 4, making 8
  // lines. The invalid lines get their 4 and the dropped ones the 3 that are left.
  const Case cases[] = {
      {20, 0.1, 0.1, 2, 2}, {10, 0.0, 0.0, 0, 0}, {10, 1.0, 0.0, 10, 0},
      {7, 0.5, 0.5, 4, 3},  // rounding cannot give more lines than there are
      {0, 0.3, 0.3, 0, 0},  {1000, 0.25, 0.05, 250, 50},
  };
  for (const Case& c : cases) {
    const auto lines = GenerateCalls(Options(c.calls, 3, c.invalid, c.dropped));
    int invalid = 0;
    int dropped = 0;
    int valid = 0;
    for (const auto& line : lines) {
      invalid += line.outcome == LineOutcome::kInvalid;
      dropped += line.outcome == LineOutcome::kDropped;
      valid += line.outcome == LineOutcome::kValid;
      // A fault is named exactly when the line is not valid.
      EXPECT_EQ(line.fault.empty(), line.outcome == LineOutcome::kValid) << line.text;
    }
    const std::string name = std::to_string(c.calls) + " calls, shares " + std::to_string(c.invalid) +
                             "/" + std::to_string(c.dropped);
    EXPECT_EQ(static_cast<int>(lines.size()), c.calls) << name;
    EXPECT_EQ(invalid, c.want_invalid) << name;
    EXPECT_EQ(dropped, c.want_dropped) << name;
    EXPECT_EQ(valid, c.calls - c.want_invalid - c.want_dropped) << name;
  }
}

TEST(CallGenerator, ValidLinesHoldTheirExpectedValuesInTheDriverFields) {
  for (const std::string prefix : {"", "385"}) {
    const auto lines = GenerateCalls(Options(200, 11, 0.0, 0.0, prefix));
    int with_prefix = 0;
    for (const auto& line : lines) {
      const ExpectedCall& call = line.call;
      ASSERT_EQ(line.outcome, LineOutcome::kValid) << line.text;
      EXPECT_EQ(line.text.find_first_of("\r\n"), std::string::npos) << line.text;
      // Field 25, the amount, ends at the 26th bar, so fewer bars would leave it unclosed or
      // absent and the indexes below out of range.
      ASSERT_GE(Bars(line.text), 26u) << line.text;
      const auto fields = Fields(line.text);
      EXPECT_EQ(fields[3], call.start_text) << line.text;
      // The start is built again from its numeric parts with leading zeros, which ties the text to
      // the separate year, month and other values.
      char start[40];
      std::snprintf(start, sizeof start, "%04d-%02d-%02d %02d:%02d:%02d", call.year, call.month,
                    call.day, call.hour, call.minute, call.second);
      EXPECT_EQ(call.start_text, start) << line.text;
      EXPECT_EQ(fields[4].size(), 19u) << line.text;
      EXPECT_EQ(fields[12], call.called) << line.text;
      EXPECT_FALSE(call.called.empty()) << line.text;
      EXPECT_EQ(fields[13], call.raw_number) << line.text;
      // Where the raw number begins with the prefix, number must be the remainder: 38514567 gives
      // 14567. This counts on no generated number being the prefix alone, which StripPrefix would
      // leave whole.
      if (!prefix.empty() && call.raw_number.rfind(prefix, 0) == 0) {
        ++with_prefix;
        EXPECT_EQ(prefix + call.number, call.raw_number) << line.text;
      } else {
        EXPECT_EQ(call.number, call.raw_number) << line.text;
      }
      EXPECT_EQ(fields[22], "false") << line.text;

      int minutes = -1;
      int seconds = -1;
      char tail = 0;
      // A result of 2 means that nothing follows the seconds: "3:07" gives 2, but "3:07x" would
      // give 3 because tail is filled as well. The pattern also accepts "3:7", so the next check
      // wants the colon third from the end.
      ASSERT_EQ(std::sscanf(fields[23].c_str(), "%d:%2d%c", &minutes, &seconds, &tail), 2) << line.text;
      EXPECT_EQ(fields[23].substr(fields[23].size() - 3, 1), ":") << line.text;
      EXPECT_EQ(minutes * 60 + seconds, call.duration_seconds) << line.text;

      const std::string& amount = fields[25];
      // The shortest amount is like "0,00", and the size check keeps the index of the comma in
      // range. The comma becomes a point for strtod, and the result is compared exactly, with no
      // tolerance.
      ASSERT_GE(amount.size(), 4u) << line.text;
      EXPECT_EQ(amount[amount.size() - 3], ',') << line.text;
      std::string as_point = amount;
      as_point[as_point.size() - 3] = '.';
      EXPECT_EQ(std::strtod(as_point.c_str(), nullptr), call.amount) << line.text;
      EXPECT_GE(call.amount, 0.0) << line.text;
    }
    if (!prefix.empty()) {
      // Both bounds are needed so that both branches above have run for the 200 lines.
      EXPECT_GT(with_prefix, 100) << "most numbers carry the prefix";
      EXPECT_LT(with_prefix, 200) << "some numbers come without the prefix";
    }
  }
}

TEST(CallGenerator, InvalidAndDroppedLinesBreakTheRuleTheyName) {
  const auto lines = GenerateCalls(Options(400, 5, 0.4, 0.2));
  std::set<std::string> faults;
  for (const auto& line : lines) {
    if (line.outcome == LineOutcome::kValid) continue;
    faults.insert(line.fault);
    const auto fields = Fields(line.text);
    if (line.outcome == LineOutcome::kDropped) {
      // 24 fields mean at least 23 bars, so the flag in field 22 is closed by a bar and not cut
      // short.
      ASSERT_GE(fields.size(), 24u) << line.text;
      std::string flag = fields[22];
      // The flag is compared in lower case, so "False" or "FALSE" would not pass as a reason to
      // drop the line.
      for (char& ch : flag) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_NE(flag, "false") << line.text;
      continue;
    }
    if (line.fault == "empty number") {
      EXPECT_EQ(fields[13], "") << line.text;
    } else if (line.fault == "empty called number") {
      EXPECT_EQ(fields[12], "") << line.text;
    } else if (line.fault == "month 13 in the start") {
      EXPECT_EQ(fields[3].substr(5, 2), "13") << line.text;
    } else if (line.fault == "negative amount") {
      EXPECT_EQ(fields[25].substr(0, 1), "-") << line.text;
      // A minus before zero would not make the amount less than zero, so it does not count as this
      // fault.
      EXPECT_NE(fields[25], "-0,00") << line.text;
    } else if (line.fault == "line ends before the duration") {
      // With 23 bars the flag in field 22 is still closed and reads "false", so the line is not
      // dropped for its flag; field 23, the duration, has no closing bar.
      EXPECT_EQ(Bars(line.text), 23u) << line.text;
      EXPECT_EQ(fields[22], "false") << line.text;
    } else {
      ADD_FAILURE() << "unknown fault " << line.fault;
    }
  }
  // The five are the faults named in the branches above, and the four come from the dropped lines.
  // The 400 lines hold enough of both kinds for each name to turn up with this seed.
  EXPECT_EQ(faults.size(), 5u + 4u) << "every fault and every dropping flag occurs";
}

TEST(CallGenerator, RenderBodyEndsEveryLineAsTheModeSays) {
  // Four lines are needed for the mixed mode, which goes through CRLF, LF and CR and then starts
  // again with CRLF.
  std::vector<GeneratedLine> lines(4);
  const char* texts[] = {"a", "b", "c", "d"};
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i].text = texts[i];
  struct Case {
    const char* mode;
    const char* body;
  };
  const Case cases[] = {
      {"crlf", "a\r\nb\r\nc\r\nd\r\n"},
      {"lf", "a\nb\nc\nd\n"},
      {"cr", "a\rb\rc\rd\r"},
      {"mixed", "a\r\nb\nc\rd\r\n"},
  };
  for (const Case& c : cases) {
    const auto mode = ParseLineEnd(c.mode);
    ASSERT_TRUE(mode.has_value()) << c.mode;
    EXPECT_STREQ(LineEndName(*mode), c.mode);
    EXPECT_EQ(RenderBody(lines, *mode), c.body) << c.mode;
  }
  // Mode names are matched in their exact case, and an empty name is no mode.
  EXPECT_FALSE(ParseLineEnd("CRLF").has_value());
  EXPECT_FALSE(ParseLineEnd("").has_value());
  EXPECT_EQ(RenderBody({}, LineEnd::kCrLf), "");
}

TEST(CallGenerator, StripPrefixFollowsTheDriverRule) {
  struct Case {
    const char* number;
    const char* prefix;
    const char* want;
  };
  // A number equal to the prefix stays whole, since nothing would be left of it. Letters match in
  // any case, and the prefix counts only at the start, so 4385123 keeps its 385.
  const Case cases[] = {
      {"38514567", "385", "14567"}, {"385", "385", "385"}, {"38", "385", "38"},
      {"ABc12", "abC", "12"},       {"123", "", "123"},    {"4385123", "385", "4385123"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripPrefix(c.number, c.prefix), c.want) << c.number << " with prefix " << c.prefix;
  }
}

TEST(CallGenerator, CheckGeneratorOptionsNamesWhatIsWrong) {
  struct Case {
    GeneratorOptions options;
    bool ok;
  };
  // Shares may add up to exactly 1, as 0.5 and 0.5 do, but 0.6 and 0.5 are refused together though
  // each is allowed alone. A bar in the prefix would split the number field and shift the fields
  // behind it.
  const Case cases[] = {
      {Options(20, 1, 0.1, 0.1), true},      {Options(-1, 1, 0.1, 0.1), false},
      {Options(kMaxCalls + 1, 1, 0, 0), false}, {Options(5, 1, -0.1, 0.1), false},
      {Options(5, 1, 0.1, 1.5), false},      {Options(5, 1, 0.6, 0.5), false},
      {Options(5, 1, 0.5, 0.5), true},       {Options(5, 1, 0, 0, "38|5"), false},
  };
  for (const Case& c : cases) {
    const std::string problem = CheckGeneratorOptions(c.options);
    EXPECT_EQ(problem.empty(), c.ok) << c.options.calls << " calls, shares " << c.options.invalid_share
                                     << "/" << c.options.dropped_share << ", prefix '"
                                     << c.options.prefix << "': " << problem;
  }
}

}  // namespace
}  // namespace kalvenor::sim
