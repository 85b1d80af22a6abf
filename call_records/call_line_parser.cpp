#include "call_records/call_line_parser.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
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

// The position of the first "|" at or after `from`, or npos. Eight bytes
// are tested at a time: XORed with eight "|", a byte that held one is zero,
// and (x - 0x01..01) & ~x & 0x80..80 marks the first zero byte exactly (a
// borrow only runs towards higher bytes, so only marks above it may be
// false). The first mark is the lowest byte on a little-endian machine.
size_t NextSeparator(std::string_view line, size_t from) {
  const char* data = line.data();
  const size_t length = line.size();
  size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    constexpr uint64_t kSeparators = kOnes * static_cast<unsigned char>(kSeparator);
    for (; length - i >= sizeof(uint64_t); i += sizeof(uint64_t)) {
      uint64_t word;
      std::memcpy(&word, data + i, sizeof word);
      const uint64_t x = word ^ kSeparators;
      const uint64_t marks = (x - kOnes) & ~x & kHighs;
      if (marks != 0) return i + static_cast<size_t>(std::countr_zero(marks) / 8);
    }
  }
  for (; i < length; ++i) {
    if (data[i] == kSeparator) return i;
  }
  return std::string_view::npos;
}

// Reads the fields into the call. Returns false when the flag field drops
// the line.
bool ReadFields(std::string_view line, bool decimal_comma, std::string_view decimal_separator,
                const platform::CharClasses& classes, ParsedCall* call) {
  size_t field_start = line.find(kSeparator);
  if (field_start == std::string_view::npos) return true;
  for (int counter = kFirstCounter;; ++counter) {
    const size_t field_end = NextSeparator(line, field_start + 1);
    if (field_end == std::string_view::npos) break;
    const int field_number = counter + kCounterToField;
    const CallField value = kFieldValues[static_cast<size_t>(field_number)];
    if (value != CallField::kNone) {
      const std::string_view field =
          platform::Trim(line.substr(field_start + 1, field_end - field_start - 1), classes);
      switch (value) {
        case CallField::kStart: call->start = ReadDateTimeText(field); break;
        case CallField::kEnd: call->end = ReadDateTimeText(field); break;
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
    if (field_number >= kLastMappedField) break;  // nothing further is read
    field_start = field_end;
  }
  return true;
}

// Removes the prefix from the start of the number, letter case ignored, when
// the number is longer than the prefix.
void StripPrefix(const std::string& prefix, const platform::CharClasses& classes,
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

}  // namespace

void ParseCallLine(HostRecord* host, const std::string& line, const std::string& prefix) {
  const KalvenorDateTime entry_time = platform::GetEnv()->Now();
  // One buffer holds each of the line's messages in turn.
  std::string message;
  message.reserve(line.size() + kMessageRoom);
  platform::AssignFormatted(&message, kPacketReceived, line);
  HostLog(host, entry_time, message.c_str());
  ParsedCall call;
  // The locale is read once for the line, after the host's log callback.
  const std::string_view decimal_separator = platform::DecimalSeparator();
  const bool decimal_comma = DecimalCommaInUse(decimal_separator);
  const platform::CharClasses classes;
  if (!ReadFields(line, decimal_comma, decimal_separator, classes, &call)) return;
  StripPrefix(prefix, classes, &call.number);
  FinishCall(host, call, line, entry_time, &message);
}

}  // namespace kalvenor
