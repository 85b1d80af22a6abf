// Log texts of the request cycle, the line splitter and the transfer's watchdog
// (code page 1250), as the public header gives them.
#ifndef KALVENOR_AOC_CLIENT_MESSAGES_H_
#define KALVENOR_AOC_CLIENT_MESSAGES_H_

#include "kalvenor_texts.h"

namespace kalvenor::messages {

inline constexpr char kConnecting[] = KALVENOR_TEXT_CONNECTING;
inline constexpr char kConnectFailed[] = KALVENOR_TEXT_CONNECT_FAILED;
inline constexpr char kSending[] = KALVENOR_TEXT_SENDING;
inline constexpr char kTransferFailed[] = KALVENOR_TEXT_TRANSFER_FAILED;
inline constexpr char kDone[] = KALVENOR_TEXT_DONE;

inline constexpr char kWriteEnter[] = KALVENOR_TEXT_WRITE_ENTER;
inline constexpr char kWriteLeave[] = KALVENOR_TEXT_WRITE_LEAVE;
// A line longer than the bound: its length in bytes (as decimal text), then
// its first bytes.
inline constexpr char kLineTooLong[] = KALVENOR_TEXT_LINE_TOO_LONG;

inline constexpr char kTimedOut[] = KALVENOR_TEXT_TIMED_OUT;
inline constexpr char kStopped[] = KALVENOR_TEXT_STOPPED;

}  // namespace kalvenor::messages

#endif  // KALVENOR_AOC_CLIENT_MESSAGES_H_
