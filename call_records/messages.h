// Log texts and description pieces of the call path (code page 1250).
#ifndef KALVENOR_CALL_RECORDS_MESSAGES_H_
#define KALVENOR_CALL_RECORDS_MESSAGES_H_

#include <string_view>

#include "platform/text.h"

namespace kalvenor::messages {

inline constexpr platform::TextFormat kPacketReceived{"Primljen je paket podataka: %s"};
inline constexpr platform::TextFormat kCallReceived{"Primljen je razgovor - %s"};
inline constexpr platform::TextFormat kInvalidCall{"Primljen je razgovor s neispravnim podacima: %s"};
inline constexpr platform::TextFormat kRawLine{"(%s)"};

// One piece of a call's description: the text in front of a usable value,
// and the whole text of the piece for an unusable value. The numbers stand
// between quotes: the opening one ends the text in front.
struct DescriptionPiece {
  std::string_view before;
  std::string_view unusable;
};

inline constexpr DescriptionPiece kNumberPiece = {"Broj: '", "Broj: ???"};
inline constexpr DescriptionPiece kCalledPiece = {", Pozvano: '", ", Pozvano: ???"};
inline constexpr DescriptionPiece kStartPiece = {", Po\xE8" "etak: ", ", Po\xE8" "etak: ???"};
inline constexpr DescriptionPiece kEndPiece = {", Kraj: ", ", Kraj: ???"};
inline constexpr DescriptionPiece kDurationPiece = {", Trajanje: ", ", Trajanje: ???"};
inline constexpr DescriptionPiece kAmountPiece = {", Iznos: ", ", Iznos: ???"};
inline constexpr char kClosingQuote = '\'';

// A date-time shows as day.month.year hours:minutes:seconds, the duration
// as hours:minutes:seconds (its hours after the whole days, behind a "-"
// when it is negative); every field has two digits, the year four.
inline constexpr char kDateSeparator = '.';
inline constexpr char kDateTimeSeparator = ' ';
inline constexpr char kTimeSeparator = ':';
inline constexpr char kNegativeSign = '-';

}  // namespace kalvenor::messages

#endif  // KALVENOR_CALL_RECORDS_MESSAGES_H_
