// Log texts of the polling loop (code page 1250), as the public header
// gives them.
#ifndef KALVENOR_DRIVER_MESSAGES_H_
#define KALVENOR_DRIVER_MESSAGES_H_

#include "kalvenor_texts.h"

namespace kalvenor::messages {

inline constexpr char kCheck[] = KALVENOR_TEXT_CHECK;
inline constexpr char kUnloading[] = KALVENOR_TEXT_UNLOADING;

}  // namespace kalvenor::messages

#endif  // KALVENOR_DRIVER_MESSAGES_H_
