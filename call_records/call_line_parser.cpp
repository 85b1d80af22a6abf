#include "call_records/call_line_parser.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

#include "call_records/call_delivery.h"
#include "call_records/field_map.h"
#include "call_records/field_readers.h"
#include "call_records/messages.h"
#include "call_records/parsed_call.h"
#include "driver/host_calls.h"
#include "platform/byte_scan.h"
#include "platform/env.h"
#include "platform/text.h"

namespace kalvenor {
namespace {

constexpr char kSeparator = '|';
constexpr std::string_view kFlagFalse = "false";
// Field k lies between the k-th and the (k+1)-th "|", so the last field
// read needs one "|" more than its number; the rest of the line is not
// looked at.
constexpr size_t kSeparatorsNeeded = kLastMappedField + 1;

// What reading one mapped field leads to.
enum class Step { kGoOn, kNoMoreFields, kDropped };

template <typename Position>
struct LineFields {
  std::string_view line;
  const Position* positions;  // of the line's first "|"
  size_t separators;          // how many were found
  bool decimal_comma;
  std::string_view decimal_separator;
  const platform::CharClasses* classes;
};

// The end from its parts: a call usually ends on the day it started, whose
// number the start has already worked out.
KalvenorDateTime ReadEnd(const ParsedCall& call) {
  const platform::DateParts& end = call.end_parts;
  const platform::DateParts& start = call.start_parts;
  if (call.start.nStatus == KALVENOR_STATUS_VALID && end.year == start.year && end.month == start.month &&
      end.day == start.day) {
    return platform::DateTimeOnDay(call.start_day, end);
  }
  int64_t day_number = 0;
  return platform::DateTimeFromParts(end, &day_number);
}

// Reads the field of the table's entry `kEntry` into the call.
template <size_t kEntry, typename Position>
Step ReadMappedField(const LineFields<Position>& fields, ParsedCall* call) {
  constexpr size_t kNumber = static_cast<size_t>(kFieldMap[kEntry].field);
  constexpr CallField kValue = kFieldMap[kEntry].value;
  static_assert(kNumber >= 1, "field 0 is never read");
  if (kNumber >= fields.separators) return Step::kNoMoreFields;  // a "|" is missing on its right
  // The two "|" lie in the line, in order, so the field needs no check.
  const size_t begin = fields.positions[kNumber - 1] + 1;
  const std::string_view field = platform::Trim(
      std::string_view(fields.line.data() + begin, fields.positions[kNumber] - begin), *fields.classes);
  if constexpr (kValue == CallField::kStart) {
    ReadDateTimeParts(field, &call->start_parts, &call->start_digits);
    call->start = platform::DateTimeFromParts(call->start_parts, &call->start_day);
  } else if constexpr (kValue == CallField::kEnd) {
    ReadDateTimeParts(field, &call->end_parts, &call->end_digits);
    call->end = ReadEnd(*call);
  } else if constexpr (kValue == CallField::kCalled) {
    call->called = field;
  } else if constexpr (kValue == CallField::kNumber) {
    call->number = field;
  } else if constexpr (kValue == CallField::kFlag) {
    // The usual field holds exactly "false", which needs no letter case.
    const bool same_bytes =
        field.size() == kFlagFalse.size() && std::memcmp(field.data(), kFlagFalse.data(), kFlagFalse.size()) == 0;
    if (!same_bytes && !platform::EqualsIgnoreCase(field, kFlagFalse, *fields.classes)) {
      return Step::kDropped;
    }
  } else if constexpr (kValue == CallField::kDuration) {
    call->duration = ReadDurationText(field, &call->duration_seconds);
  } else if constexpr (kValue == CallField::kAmount) {
    call->amount = ReadAmountText(field, fields.decimal_comma, fields.decimal_separator);
  }
  return Step::kGoOn;
}

// Reads the fields into the call, in the order of the table, each entry's
// reading made at compile time. Returns false when the flag field drops
// the line.
template <typename Position>
bool ReadFields(std::string_view line, bool decimal_comma, std::string_view decimal_separator,
                const platform::CharClasses& classes, ParsedCall* call) {
  Position positions[kSeparatorsNeeded + platform::kFindAllSlack];
  const size_t separators =
      platform::FindAll(line.data(), line.size(), kSeparator, positions, kSeparatorsNeeded);
  const LineFields<Position> fields{line, positions, separators, decimal_comma, decimal_separator,
                                    &classes};
  Step step = Step::kGoOn;
  [&]<size_t... kEntry>(std::index_sequence<kEntry...>) {
    static_cast<void>((((step = ReadMappedField<kEntry>(fields, call)) == Step::kGoOn) && ...));
  }(std::make_index_sequence<std::size(kFieldMap)>());
  return step != Step::kDropped;
}

// Removes the prefix from the start of the number, letter case ignored, when
// the number is longer than the prefix. The length is that of the text the
// host receives, up to its first NUL byte: a number that is only the prefix
// and a NUL keeps its prefix.
void StripPrefix(std::string_view prefix, const platform::CharClasses& classes,
                 std::string_view* number) {
  if (prefix.empty() || platform::UpToNul(*number).size() <= prefix.size()) return;
  if (platform::EqualsIgnoreCase(number->substr(0, prefix.size()), prefix, classes)) {
    number->remove_prefix(prefix.size());
  }
}

constexpr platform::TextTemplate kPacketReceived = platform::SplitAtText(messages::kPacketReceived);

// The steps for one line, with `buffer` for its messages.
void ParseInto(HostRecord* host, std::string_view line, std::string_view prefix, std::string* buffer) {
  const KalvenorDateTime entry_time = platform::GetEnv()->Now();
  HostLog(host, entry_time, platform::WriteFormatted(buffer, kPacketReceived, line));
  ParsedCall call;
  // The locale is read once for the line, after the host's log callback.
  const std::string_view decimal_point = platform::LocaleDecimalPointText();
  const std::string_view decimal_separator = platform::SeparatorOf(decimal_point);
  const bool decimal_comma = DecimalCommaInUse(decimal_separator);
  const platform::CharClasses classes;
  // Positions of 32 bits are found faster; a line of 4 GiB or more takes
  // full-width ones.
  const bool read = line.size() <= std::numeric_limits<uint32_t>::max()
                        ? ReadFields<uint32_t>(line, decimal_comma, decimal_separator, classes, &call)
                        : ReadFields<size_t>(line, decimal_comma, decimal_separator, classes, &call);
  if (!read) return;
  StripPrefix(prefix, classes, &call.number);
  FinishCall(host, call, line, entry_time, decimal_point, buffer);
}

}  // namespace

void ParseCallLine(HostRecord* host, std::string_view line, std::string_view prefix) {
  std::string message;
  ParseInto(host, line, prefix, &message);
}

void ParseCallLine(HostRecord* host, std::string_view line, std::string_view prefix,
                   std::string* scratch) {
  ParseInto(host, line, prefix, scratch);
  // A buffer that a very long line made large is not kept for the next.
  constexpr size_t kLargestKept = 64 * 1024;
  if (scratch->capacity() > kLargestKept) std::string().swap(*scratch);
}

}  // namespace kalvenor
