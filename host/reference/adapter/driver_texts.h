// The driver's log texts that the host reads to follow a poll, from the
// module's public header (code page 1250 bytes, as the driver logs them).
#ifndef KALVENOR_HOST_DRIVER_TEXTS_H_
#define KALVENOR_HOST_DRIVER_TEXTS_H_

#include "kalvenor_texts.h"

namespace kalvenor::host::driver_texts {

// Logged when a poll begins; fnPollResult follows when it ends.
inline constexpr char kPollStarts[] = KALVENOR_TEXT_CHECK;
// Begins the message of every line the driver received.
inline constexpr char kLineReceived[] = KALVENOR_TEXT_LINE_RECEIVED_HEAD;
// Begins the message of every line that held an invalid call.
inline constexpr char kInvalidCall[] = KALVENOR_TEXT_INVALID_CALL_HEAD;
// Begins the message of a line too long to be parsed; it is received, and
// counts as invalid.
inline constexpr char kLineTooLong[] = KALVENOR_TEXT_LINE_TOO_LONG_HEAD;

}  // namespace kalvenor::host::driver_texts

#endif  // KALVENOR_HOST_DRIVER_TEXTS_H_
