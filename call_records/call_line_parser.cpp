#include "call_records/call_line_parser.h"

#include <iterator>
#include <string_view>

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

static_assert(
    [] {
      for (size_t i = 1; i < std::size(kFieldMap); ++i) {
        if (kFieldMap[i - 1].field >= kFieldMap[i].field) return false;
      }
      return true;
    }(),
    "the field table must run in the order of the fields, so that the flag is "
    "tested before the fields behind it are read");
static_assert(kFieldMap[std::size(kFieldMap) - 1].field == kLastMappedField);

// Reads the fields into the call, in the order of the fields. Returns false
// when the flag field drops the line.
bool ReadFields(std::string_view line, bool decimal_comma, std::string_view decimal_separator,
                const platform::CharClasses& classes, ParsedCall* call) {
  size_t positions[kSeparatorsNeeded];
  const size_t separators =
      platform::FindAll(line.data(), line.size(), kSeparator, positions, kSeparatorsNeeded);
  for (const FieldMapEntry& entry : kFieldMap) {
    const size_t number = static_cast<size_t>(entry.field);
    if (number < 1 || number >= separators) break;  // a "|" is missing on its right
    const size_t begin = positions[number - 1] + 1;
    const std::string_view field = platform::Trim(line.substr(begin, positions[number] - begin), classes);
    switch (entry.value) {
      case CallField::kStart: call->start = ReadDateTimeText(field, &call->start_parts); break;
      case CallField::kEnd: call->end = ReadDateTimeText(field, &call->end_parts); break;
      case CallField::kCalled: call->called = field; break;
      case CallField::kNumber: call->number = field; break;
      case CallField::kFlag:
        if (!platform::EqualsIgnoreCase(field, kFlagFalse, classes)) return false;
        break;
      case CallField::kDuration: call->duration = ReadDurationText(field); break;
      case CallField::kAmount:
        call->amount = ReadAmountText(field, decimal_comma, decimal_separator);
        break;
      case CallField::kNone: break;
    }
  }
  return true;
}

// Removes the prefix from the start of the number, letter case ignored, when
// the number is longer than the prefix.
void StripPrefix(std::string_view prefix, const platform::CharClasses& classes,
                 std::string* number) {
  if (prefix.empty() || number->size() <= prefix.size()) return;
  if (platform::EqualsIgnoreCase(std::string_view(*number).substr(0, prefix.size()), prefix,
                                 classes)) {
    number->erase(0, prefix.size());
  }
}

// Room for the fixed text of the line's longest message beyond the line's
// own length: a description holds parts of the line and about 130 bytes of
// labels, dates and amount.
constexpr size_t kMessageRoom = 256;

constexpr platform::TextTemplate kPacketReceived = platform::SplitAtText(messages::kPacketReceived);

// The steps for one line, with `message` as the buffer of its messages.
void ParseInto(HostRecord* host, std::string_view line, std::string_view prefix, std::string* message) {
  const KalvenorDateTime entry_time = platform::GetEnv()->Now();
  message->reserve(line.size() + kMessageRoom);
  platform::AssignFormatted(message, kPacketReceived, line);
  HostLog(host, entry_time, message->c_str());
  ParsedCall call;
  // The locale is read once for the line, after the host's log callback.
  const std::string_view decimal_separator = platform::DecimalSeparator();
  const bool decimal_comma = DecimalCommaInUse(decimal_separator);
  const platform::CharClasses classes;
  if (!ReadFields(line, decimal_comma, decimal_separator, classes, &call)) return;
  StripPrefix(prefix, classes, &call.number);
  FinishCall(host, call, line, entry_time, message);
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
