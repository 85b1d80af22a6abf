// The driver's log texts that tests expect, as C++ constants: the texts
// themselves are written out once in expected_texts_c.h (not taken from the
// driver), which the C hosts share.
#ifndef KALVENOR_TESTS_SUPPORT_EXPECTED_TEXTS_H_
#define KALVENOR_TESTS_SUPPORT_EXPECTED_TEXTS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/expected_texts_c.h"

namespace kalvenor::testing {

inline constexpr char kCheck[] = KALVENOR_TEXT_CHECK;
inline constexpr char kUnloading[] = KALVENOR_TEXT_UNLOADING;
inline constexpr char kConnecting[] = KALVENOR_TEXT_CONNECTING;
inline constexpr char kConnectFailed[] = KALVENOR_TEXT_CONNECT_FAILED;
inline constexpr char kSending[] = KALVENOR_TEXT_SENDING;
inline constexpr char kDone[] = KALVENOR_TEXT_DONE;
inline constexpr char kTimedOut[] = KALVENOR_TEXT_TIMED_OUT;
inline constexpr char kStopped[] = KALVENOR_TEXT_STOPPED;

// The beginnings of the messages of one line.
inline constexpr char kPacketHead[] = KALVENOR_TEXT_PACKET_HEAD;
inline constexpr char kValidHead[] = KALVENOR_TEXT_VALID_HEAD;
inline constexpr char kInvalidHead[] = KALVENOR_TEXT_INVALID_HEAD;

// A line too long to parse: its length and its first 64 bytes.
inline constexpr char kTooLongHead[] = KALVENOR_TEXT_TOO_LONG_HEAD;
inline std::string TooLongMessage(uint64_t length, std::string_view line) {
  return kTooLongHead + std::to_string(length) + " bajtova), nije obra\xF0" "en: " +
         std::string(line.substr(0, 64));
}

// The messages of a piece of the body, filled in.
inline std::string WriteEnterMessage(int size, int nmemb) {
  return "TRACE: fnWriteFunc(size=" + std::to_string(size) + ",nmemb=" + std::to_string(nmemb) + ")";
}
inline std::string WriteLeaveMessage(int size, int nmemb, int lines) {
  return "TRACE: Return from fnWriteFunc(size=" + std::to_string(size) + ",nmemb=" + std::to_string(nmemb) +
         "), lines processed=" + std::to_string(lines);
}

// The message of a line too long to be parsed: its length, its first bytes.
inline std::string LineTooLongMessage(long long length, std::string_view shown) {
  return "Primljen je preduga\xE8" "ak paket podataka (" + std::to_string(length) + " bajtova), nije obra\xF0" "en: " +
         std::string(shown);
}

// The two-line failure message of a cycle.
inline std::string FailureMessage(int code, std::string_view text) {
  return KALVENOR_TEXT_FAILURE_HEAD + std::to_string(code) + ") " +
         std::string(text);
}

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_SUPPORT_EXPECTED_TEXTS_H_
