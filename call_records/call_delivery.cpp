#include "call_records/call_delivery.h"

#include <algorithm>
#include <cstring>

#include "call_records/call_description.h"
#include "call_records/messages.h"
#include "driver/host_calls.h"
#include "platform/date_time.h"
#include "platform/text.h"
#include "platform/text_writer.h"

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
const char* MessageInFront(std::string* buffer, const platform::TextTemplate& format) {
  char* const begin = buffer->data() + kRoomInFront - format.before.size();
  std::memcpy(begin, format.before.data(), format.before.size());
  return begin;
}

// Writes the text with a NUL behind it at a cursor.
char* PutTerminated(char* at, std::string_view text) {
  at = platform::PutAt(at, text);
  *at = '\0';
  return at + 1;
}

}  // namespace

void FinishCall(HostRecord* host, const ParsedCall& call, std::string_view raw_line,
                const KalvenorDateTime& entry_time, std::string_view decimal_point,
                std::string* buffer) {
  platform::TextWriter writer(buffer, kRoomInFront);
  const bool valid = DescribeCall(&writer, call, decimal_point);
  writer.Terminate();
  if (!valid) {
    HostLog(host, entry_time, MessageInFront(buffer, kInvalidCall));
    HostLog(host, entry_time, platform::WriteFormatted(buffer, kRawLine, raw_line));
    return;
  }
  // The host takes the two texts as C strings: copies behind the
  // description, each ending in a NUL (at a NUL inside it, for the host).
  char* const number = writer.Room(call.number.size() + call.called.size() + 2);
  char* const called = PutTerminated(number, call.number);
  PutTerminated(called, call.called);
  HostLog(host, entry_time, MessageInFront(buffer, kCallReceived));
  HostCallRecord(host, platform::MidnightOf(call.start_day), call.start, call.duration, number,
                 call.amount, called);
}

}  // namespace kalvenor
