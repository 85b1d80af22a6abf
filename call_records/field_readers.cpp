#include "call_records/field_readers.h"

#include <string>

#include "call_records/field_map.h"
#include "call_records/messages.h"
#include "platform/date_time.h"
#include "platform/text.h"

namespace kalvenor {
namespace {

// The component's characters, shortened where the field ends.
std::string_view Component(std::string_view field, DateTimeComponent component) {
  const size_t position = static_cast<size_t>(component.position);
  if (position >= field.size()) return {};
  return field.substr(position, static_cast<size_t>(component.length));
}

int ReadComponent(std::string_view field, DateTimeComponent component) {
  return platform::ReadInt(Component(field, component));
}

}  // namespace

KalvenorDateTime ReadDateTimeText(std::string_view field) {
  return platform::DateTimeFromParts(ReadComponent(field, kYear), ReadComponent(field, kMonth),
                                     ReadComponent(field, kDay), ReadComponent(field, kHour),
                                     ReadComponent(field, kMinute), ReadComponent(field, kSecond));
}

KalvenorDateTimeSpan ReadDurationText(std::string_view field) {
  const size_t colon = field.find(':');
  if (colon == std::string_view::npos) {
    return platform::SpanFromParts(0, 0, platform::ReadInt(field), 0);
  }
  return platform::SpanFromParts(0, 0, platform::ReadInt(field.substr(0, colon)),
                                 platform::ReadInt(field.substr(colon + 1)));
}

bool DecimalCommaInUse() {
  return platform::Format(messages::kAmountFormat, 0.5).find(',') != std::string::npos;
}

double ReadAmountText(std::string_view field, bool decimal_comma) {
  std::string text(field);
  const char first = decimal_comma ? '.' : ',';
  const char second = decimal_comma ? ',' : '.';
  platform::ReplaceAll(&text, first, '#');
  platform::ReplaceAll(&text, second, first);
  platform::ReplaceAll(&text, '#', second);
  return platform::ReadDouble(text);
}

}  // namespace kalvenor
