// The driver's log texts that the host reads to follow a poll (code page
// 1250 bytes, as the driver logs them).
#ifndef KALVENOR_HOST_DRIVER_TEXTS_H_
#define KALVENOR_HOST_DRIVER_TEXTS_H_

namespace kalvenor::host::driver_texts {

// Logged when a poll begins; fnPollResult follows when it ends.
inline constexpr char kPollStarts[] = "Provjera";
// Begins the message of every line the driver received.
inline constexpr char kLineReceived[] = "Primljen je paket podataka: ";
// Begins the message of every line that held an invalid call.
inline constexpr char kInvalidCall[] = "Primljen je razgovor s neispravnim podacima: ";
// Begins the message of a line too long to be parsed; it is received, and
// counts as invalid.
inline constexpr char kLineTooLong[] = "Primljen je preduga\xE8" "ak paket podataka (";

}  // namespace kalvenor::host::driver_texts

#endif  // KALVENOR_HOST_DRIVER_TEXTS_H_
