// Log texts (as the public header gives them) and description pieces of the
// call path (code page 1250).
#ifndef KALVENOR_CALL_RECORDS_MESSAGES_H_
#define KALVENOR_CALL_RECORDS_MESSAGES_H_

#include <string_view>

#include "kalvenor_texts.h"
#include "platform/types/text.h"

namespace kalvenor::messages {

inline constexpr platform::TextFormat kPacketReceived{KALVENOR_TEXT_LINE_RECEIVED};
inline constexpr platform::TextFormat kCallReceived{KALVENOR_TEXT_CALL_RECEIVED};
inline constexpr platform::TextFormat kInvalidCall{KALVENOR_TEXT_INVALID_CALL};
inline constexpr platform::TextFormat kRawLine{KALVENOR_TEXT_RAW_LINE};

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
