#include "call_records/call_delivery.h"

#include "call_records/call_description.h"
#include "call_records/messages.h"
#include "driver/host_calls.h"
#include "platform/date_time.h"
#include "platform/text.h"

namespace kalvenor {

void FinishCall(HostRecord* host, const ParsedCall& call, const std::string& raw_line,
                const KalvenorDateTime& entry_time) {
  std::string description;
  const bool valid = DescribeCall(description, call.start, call.end, call.duration, call.number,
                                  call.called, call.amount);
  if (!valid) {
    HostLog(host, entry_time, platform::Format(messages::kInvalidCall, description.c_str()).c_str());
    HostLog(host, entry_time, platform::Format(messages::kRawLine, raw_line.c_str()).c_str());
    return;
  }
  HostLog(host, entry_time, platform::Format(messages::kCallReceived, description.c_str()).c_str());
  platform::DateParts parts;
  platform::DateTimeToParts(call.start, &parts);
  const KalvenorDateTime start_date = platform::DateTimeFromParts(parts.year, parts.month, parts.day, 0, 0, 0);
  HostCallRecord(host, start_date, call.start, call.duration, call.number.c_str(), call.amount,
                 call.called.c_str());
}

}  // namespace kalvenor
