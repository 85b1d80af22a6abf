#include "call_records/call_delivery.h"

#include "call_records/call_description.h"
#include "call_records/messages.h"
#include "platform/types/date_time.h"
#include "platform/host_calls.h"
#include "platform/types/text.h"

namespace kalvenor {
namespace {

// Makes the description in `buffer` the message `format` with the
// description as its %s, as Format builds it.
void WrapDescription(std::string* buffer, const platform::TextFormat& format) {
  buffer->resize(platform::UpToNul(*buffer).size());
  buffer->insert(0, format.before);
  buffer->append(format.after);
}

}  // namespace

void FinishCall(HostRecord* host, const ParsedCall& call, std::string_view raw_line,
                const KalvenorDateTime& entry_time, std::string_view decimal_point,
                std::string* buffer) {
  if (!DescribeCall(call, decimal_point, buffer)) {
    WrapDescription(buffer, messages::kInvalidCall);
    HostLog(host, entry_time, buffer->c_str());
    platform::FormatText(buffer, messages::kRawLine, raw_line);
    HostLog(host, entry_time, buffer->c_str());
    return;
  }
  WrapDescription(buffer, messages::kCallReceived);
  // The host takes the two numbers as C texts: copies behind the message,
  // each ending in a NUL. The pointers are taken once the buffer is whole.
  const size_t number_at = buffer->size() + 1;
  buffer->push_back('\0');
  buffer->append(call.number);
  const size_t called_at = buffer->size() + 1;
  buffer->push_back('\0');
  buffer->append(call.called);
  const char* const text = buffer->c_str();
  HostLog(host, entry_time, text);
  const platform::DateParts& start = call.start.parts;
  const KalvenorDateTime start_date = platform::DateTimeFromParts(start.year, start.month, start.day, 0, 0, 0);
  HostCallRecord(host, start_date, call.start.value, call.duration, text + number_at, call.amount, text + called_at);
}

}  // namespace kalvenor
