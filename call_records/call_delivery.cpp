#include "call_records/call_delivery.h"

#include "call_records/call_description.h"
#include "call_records/messages.h"
#include "driver/host_calls.h"
#include "platform/date_time.h"
#include "platform/text.h"

namespace kalvenor {

namespace {

constexpr platform::TextTemplate kInvalidCall = platform::SplitAtText(messages::kInvalidCall);
constexpr platform::TextTemplate kRawLine = platform::SplitAtText(messages::kRawLine);
constexpr platform::TextTemplate kCallReceived = platform::SplitAtText(messages::kCallReceived);

}  // namespace

void FinishCall(HostRecord* host, const ParsedCall& call, std::string_view raw_line,
                const KalvenorDateTime& entry_time, std::string* text) {
  // The description becomes its message in place.
  const bool valid = DescribeCall(*text, call.start, call.end, call.duration, call.number,
                                  call.called, call.amount, &call.start_parts, &call.end_parts);
  if (!valid) {
    platform::WrapFormatted(text, kInvalidCall);
    HostLog(host, entry_time, text->c_str());
    platform::AssignFormatted(text, kRawLine, raw_line);
    HostLog(host, entry_time, text->c_str());
    return;
  }
  platform::WrapFormatted(text, kCallReceived);
  HostLog(host, entry_time, text->c_str());
  HostCallRecord(host, platform::DateOf(call.start), call.start, call.duration, call.number.c_str(),
                 call.amount, call.called.c_str());
}

}  // namespace kalvenor
