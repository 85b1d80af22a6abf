// Log texts of the polling loop (code page 1250).
#ifndef KALVENOR_DRIVER_MESSAGES_H_
#define KALVENOR_DRIVER_MESSAGES_H_

namespace kalvenor::messages {

inline constexpr char kCheck[] = "Provjera";
inline constexpr char kUnloading[] = "Bri\x9A" "em Kalvenor.dll iz memorije";

}  // namespace kalvenor::messages

#endif  // KALVENOR_DRIVER_MESSAGES_H_
