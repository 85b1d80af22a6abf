#include "call_records/call_line_parser.h"

#include <iterator>

#include "call_records/call_delivery.h"
#include "call_records/field_map.h"
#include "call_records/field_readers.h"
#include "call_records/messages.h"
#include "call_records/parsed_call.h"
#include "platform/os/env.h"
#include "platform/host_calls.h"
#include "platform/types/text.h"

namespace kalvenor {
namespace {

constexpr char kSeparator = '|';
constexpr std::string_view kFlagFalse = "false";

// Reads one mapped field into the call; false when it is the flag field and
// drops the line.
bool ReadField(CallField value, std::string_view field, std::string_view decimal_point, ParsedCall* call) {
  switch (value) {
    case CallField::kStart: call->start = ReadDateTimeText(field); break;
    case CallField::kEnd: call->end = ReadDateTimeText(field); break;
    case CallField::kCalled: call->called = field; break;
    case CallField::kNumber: call->number = field; break;
    case CallField::kFlag: return platform::EqualsIgnoreCase(field, kFlagFalse);
    case CallField::kDuration: call->duration = ReadDurationText(field); break;
    case CallField::kAmount:
      call->amount = ReadAmountText(field, DecimalCommaInUse(decimal_point), platform::SeparatorOf(decimal_point));
      break;
  }
  return true;
}

// Field k lies between the k-th and the (k+1)-th "|", so the last field
// read needs one "|" more than its number; the rest of the line is not
// looked at.
constexpr size_t kSeparatorsNeeded = kLastMappedField + 1;

// Finds the "|" of the line up to the last that a mapped field needs, in
// one pass, then reads the fields of the field map in its order, so that
// the flag is tested before the fields behind it. Returns false when the
// flag field drops the line.
//
// Kept for speed: one loop over the bytes instead of a
// std::string_view::find (a memchr call) per field; interleaved whole polls
// of 1,000,000 call lines took 10 % less time with it on x86-64 and 6 %
// less on i386 (see bench/README.md).
bool ReadFields(std::string_view line, std::string_view decimal_point, ParsedCall* call) {
  size_t separators[kSeparatorsNeeded];
  size_t found = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == kSeparator) {
      separators[found++] = i;
      if (found == kSeparatorsNeeded) break;
    }
  }
  for (const FieldMapEntry& entry : kFieldMap) {
    const size_t field = static_cast<size_t>(entry.field);
    if (field >= found) break;  // a "|" is missing on its right
    const size_t begin = separators[field - 1] + 1;
    const std::string_view text = platform::Trim(line.substr(begin, separators[field] - begin));
    if (!ReadField(entry.value, text, decimal_point, call)) return false;
  }
  return true;
}

// Removes the prefix from the start of the number, letter case ignored, when
// the number is longer than the prefix. The length is that of the text the
// host receives, up to its first NUL byte: a number that is only the prefix
// and a NUL keeps its prefix.
void StripPrefix(std::string_view prefix, std::string_view* number) {
  if (prefix.empty() || platform::UpToNul(*number).size() <= prefix.size()) return;
  if (platform::EqualsIgnoreCase(number->substr(0, prefix.size()), prefix)) {
    number->remove_prefix(prefix.size());
  }
}

}  // namespace

void ParseCallLine(HostRecord* host, std::string_view line, std::string_view prefix, std::string* buffer) {
  const KalvenorDateTime entry_time = platform::GetEnv()->Now();
  platform::FormatText(buffer, messages::kPacketReceived, line);
  HostLog(host, entry_time, buffer->c_str());
  // The locale is read once for the line, after the host's log callback.
  const std::string_view decimal_point = platform::LocaleDecimalPoint();
  ParsedCall call;
  if (ReadFields(line, decimal_point, &call)) {
    StripPrefix(prefix, &call.number);
    FinishCall(host, call, line, entry_time, decimal_point, buffer);
  }
  // A buffer that a very long line made large is not kept for the next.
  constexpr size_t kLargestKept = 64 * 1024;
  if (buffer->capacity() > kLargestKept) std::string().swap(*buffer);
}

}  // namespace kalvenor
