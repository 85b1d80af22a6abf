// Deterministic AOC call lines for the simulator, each with the outcome that
// the driver must reach for it and, for a valid line, the values that the
// driver must hand to the host.
//
// Line format: fields separated by "|"; field 3 the start and field 4 the end
// ("YYYY-MM-DD HH:MM:SS"), field 12 the called number, field 13 the number
// (optionally beginning with a prefix), field 22 the flag "false", field 23
// the duration "M:SS", field 25 the amount with a decimal comma and two
// decimals ("12,50"). The other fields hold filler without "|".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvenor::sim {

enum class LineEnd { kCrLf, kLf, kCr, kMixed };

// "crlf", "lf", "cr", "mixed"; nothing for any other text.
std::optional<LineEnd> ParseLineEnd(std::string_view text);
const char* LineEndName(LineEnd mode);
// The bytes that end line number `index` (from 0): with kMixed the lines
// take CR LF, LF and CR in turn.
std::string_view LineEndBytes(LineEnd mode, std::size_t index);

enum class LineOutcome {
  kValid,    // parsed, judged valid and delivered to the host
  kInvalid,  // parsed, judged invalid: logged, not delivered
  kDropped,  // the flag field is not "false": dropped after its first log message
};
const char* OutcomeName(LineOutcome outcome);

// What the driver must deliver for a valid line.
struct ExpectedCall {
  int year = 0;  // start of the call
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::string start_text;     // "YYYY-MM-DD HH:MM:SS", as written in field 3
  int duration_seconds = 0;   // field 23 in seconds
  std::string number;         // field 13 with the prefix removed by the driver's rule
  std::string raw_number;     // field 13 as written
  std::string called;         // field 12
  double amount = 0.0;        // field 25 read as a number
};

struct GeneratedLine {
  std::string text;     // the line without its line end
  LineOutcome outcome = LineOutcome::kValid;
  std::string fault;    // what makes the line invalid or dropped; empty when valid
  ExpectedCall call;    // filled for every line; binding only when valid
};

struct GeneratorOptions {
  int calls = 20;              // 0 to kMaxCalls
  std::uint64_t seed = 1;
  double invalid_share = 0.1;  // share of invalid lines, 0 to 1
  double dropped_share = 0.1;  // share of lines whose flag is not "false", 0 to 1
  std::string prefix;          // put in front of most numbers; empty for none
};

inline constexpr int kMaxCalls = 5000000;

// An empty text when the options can be used, else what is wrong with them.
std::string CheckGeneratorOptions(const GeneratorOptions& options);

// The counts are exact: round(calls * share) invalid and dropped lines, at
// positions chosen by the seed; the same options always give the same lines.
// The options must have passed CheckGeneratorOptions.
std::vector<GeneratedLine> GenerateCalls(const GeneratorOptions& options);

// The whole body: every line followed by its line end.
std::string RenderBody(const std::vector<GeneratedLine>& lines, LineEnd mode);

// The driver's prefix rule: the prefix is removed when it is not empty, the
// number is longer than it and begins with it (letter case ignored).
std::string StripPrefix(const std::string& number, const std::string& prefix);

}  // namespace kalvenor::sim
