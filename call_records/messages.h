// Log texts and description pieces of the call path (code page 1250).
#ifndef KALVENOR_CALL_RECORDS_MESSAGES_H_
#define KALVENOR_CALL_RECORDS_MESSAGES_H_

namespace kalvenor::messages {

inline constexpr char kPacketReceived[] = "Primljen je paket podataka: %s";
inline constexpr char kCallReceived[] = "Primljen je razgovor - %s";
inline constexpr char kInvalidCall[] = "Primljen je razgovor s neispravnim podacima: %s";
inline constexpr char kRawLine[] = "(%s)";

// Pieces of a call's description: label, and the text for an unusable value.
inline constexpr char kNumberLabel[] = "Broj: ";
inline constexpr char kCalledLabel[] = ", Pozvano: ";
inline constexpr char kStartLabel[] = ", Po\xE8" "etak: ";
inline constexpr char kEndLabel[] = ", Kraj: ";
inline constexpr char kDurationLabel[] = ", Trajanje: ";
inline constexpr char kAmountLabel[] = ", Iznos: ";
inline constexpr char kUnusable[] = "???";
inline constexpr char kQuote[] = "'";

// A date-time shows as day.month.year hours:minutes:seconds, the duration
// as hours:minutes:seconds (its hours after the whole days, behind a "-"
// when it is negative); every field has two digits, the year four.
inline constexpr char kDateSeparator = '.';
inline constexpr char kDateTimeSeparator = ' ';
inline constexpr char kTimeSeparator = ':';
inline constexpr char kNegativeSign = '-';

}  // namespace kalvenor::messages

#endif  // KALVENOR_CALL_RECORDS_MESSAGES_H_
