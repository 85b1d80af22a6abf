#include "call_records/call_line_parser.h"

#include <array>
#include <string_view>

#include "call_records/call_delivery.h"
#include "call_records/field_map.h"
#include "call_records/field_readers.h"
#include "call_records/messages.h"
#include "call_records/parsed_call.h"
#include "driver/host_calls.h"
#include "platform/env.h"
#include "platform/text.h"

namespace kalvenor {
namespace {

constexpr char kSeparator = '|';
constexpr std::string_view kFlagFalse = "false";
// The field counter starts at -2 for field 1: counter n reads field n + 3.
constexpr int kFirstCounter = -2;
constexpr int kCounterToField = 3;

// FieldAt for every field up to the last one read, worked out once from the
// field table at compile time instead of searching it for every field.
constexpr std::array<CallField, kLastMappedField + 1> kFieldValues = [] {
  std::array<CallField, kLastMappedField + 1> values{};
  for (int field = 0; field <= kLastMappedField; ++field) values[field] = FieldAt(field);
  return values;
}();

// The position of the first "|" at or after `from`, or npos. Fields are
// short, so a plain loop finds the next one sooner than a library call; a
// long field is left to find() after the first bytes.
size_t NextSeparator(std::string_view line, size_t from) {
  constexpr size_t kNear = 16;
  const size_t near_end = line.size() - from < kNear ? line.size() : from + kNear;
  for (size_t i = from; i < near_end; ++i) {
    if (line[i] == kSeparator) return i;
  }
  return near_end < line.size() ? line.find(kSeparator, near_end) : std::string_view::npos;
}

// Reads the fields into the call. Returns false when the flag field drops
// the line.
bool ReadFields(std::string_view line, bool decimal_comma, ParsedCall* call) {
  size_t field_start = line.find(kSeparator);
  if (field_start == std::string_view::npos) return true;
  for (int counter = kFirstCounter;; ++counter) {
    const size_t field_end = NextSeparator(line, field_start + 1);
    if (field_end == std::string_view::npos) break;
    const int field_number = counter + kCounterToField;
    const CallField value = kFieldValues[static_cast<size_t>(field_number)];
    if (value != CallField::kNone) {
      const std::string_view field =
          platform::Trim(line.substr(field_start + 1, field_end - field_start - 1));
      switch (value) {
        case CallField::kStart: call->start = ReadDateTimeText(field); break;
        case CallField::kEnd: call->end = ReadDateTimeText(field); break;
        case CallField::kCalled: call->called = field; break;
        case CallField::kNumber: call->number = field; break;
        case CallField::kFlag:
          if (!platform::EqualsIgnoreCase(field, kFlagFalse)) return false;
          break;
        case CallField::kDuration: call->duration = ReadDurationText(field); break;
        case CallField::kAmount: call->amount = ReadAmountText(field, decimal_comma); break;
        case CallField::kNone: break;
      }
    }
    if (field_number >= kLastMappedField) break;  // nothing further is read
    field_start = field_end;
  }
  return true;
}

// Removes the prefix from the start of the number, letter case ignored, when
// the number is longer than the prefix.
void StripPrefix(const std::string& prefix, std::string* number) {
  if (prefix.empty() || number->size() <= prefix.size()) return;
  if (platform::EqualsIgnoreCase(std::string_view(*number).substr(0, prefix.size()), prefix)) {
    number->erase(0, prefix.size());
  }
}

}  // namespace

void ParseCallLine(HostRecord* host, std::string line, std::string prefix) {
  const KalvenorDateTime entry_time = platform::GetEnv()->Now();
  HostLog(host, entry_time, platform::Format(messages::kPacketReceived, line.c_str()).c_str());
  ParsedCall call;
  const bool decimal_comma = DecimalCommaInUse();
  if (!ReadFields(line, decimal_comma, &call)) return;
  StripPrefix(prefix, &call.number);
  FinishCall(host, call, line, entry_time);
}

}  // namespace kalvenor
