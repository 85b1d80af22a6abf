#include "call_records/call_delivery.h"

#include <algorithm>
#include <cstring>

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

// The description is written behind room for the longer of the two texts
// that can go in front of it; the one that the check chooses is then put
// right before it. Neither message has text after the description, so the
// message ends where the description does, or at a NUL in it, as Format's
// %s would end it.
static_assert(kInvalidCall.after.empty() && kCallReceived.after.empty());
constexpr size_t kRoomInFront = std::max(kInvalidCall.before.size(), kCallReceived.before.size());

// Puts the message's text in front of the description and returns where
// the message begins.
const char* MessageInFront(std::string* text, const platform::TextTemplate& format) {
  char* const begin = text->data() + kRoomInFront - format.before.size();
  std::memcpy(begin, format.before.data(), format.before.size());
  return begin;
}

}  // namespace

void FinishCall(HostRecord* host, const ParsedCall& call, std::string_view raw_line,
                const KalvenorDateTime& entry_time, std::string* text) {
  text->assign(kRoomInFront, ' ');
  const bool valid = DescribeCall(*text, call.start, call.end, call.duration, call.number,
                                  call.called, call.amount, &call.start_parts, &call.end_parts,
                                  kRoomInFront);
  if (!valid) {
    HostLog(host, entry_time, MessageInFront(text, kInvalidCall));
    platform::AssignFormatted(text, kRawLine, raw_line);
    HostLog(host, entry_time, text->c_str());
    return;
  }
  HostLog(host, entry_time, MessageInFront(text, kCallReceived));
  HostCallRecord(host, platform::DateOf(call.start), call.start, call.duration, call.number.c_str(),
                 call.amount, call.called.c_str());
}

}  // namespace kalvenor
