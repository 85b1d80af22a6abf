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

inline constexpr char kCheck[] = KALVENOR_EXPECTED_CHECK;
inline constexpr char kUnloading[] = KALVENOR_EXPECTED_UNLOADING;
inline constexpr char kConnecting[] = KALVENOR_EXPECTED_CONNECTING;
inline constexpr char kConnectFailed[] = KALVENOR_EXPECTED_CONNECT_FAILED;
inline constexpr char kSending[] = KALVENOR_EXPECTED_SENDING;
inline constexpr char kDone[] = KALVENOR_EXPECTED_DONE;
inline constexpr char kTimedOut[] = KALVENOR_EXPECTED_TIMED_OUT;
inline constexpr char kStopped[] = KALVENOR_EXPECTED_STOPPED;

// The two lines of a cycle's failure message: the first, and the head of
// the cause.
inline constexpr char kFailureLine[] = KALVENOR_EXPECTED_FAILURE_LINE;
inline constexpr char kCauseHead[] = KALVENOR_EXPECTED_CAUSE_HEAD;

// The beginnings of the messages of one line.
inline constexpr char kPacketHead[] = KALVENOR_EXPECTED_PACKET_HEAD;
inline constexpr char kValidHead[] = KALVENOR_EXPECTED_VALID_HEAD;
inline constexpr char kInvalidHead[] = KALVENOR_EXPECTED_INVALID_HEAD;

// A line too long to parse: its length and its first 64 bytes.
inline constexpr char kTooLongHead[] = KALVENOR_EXPECTED_TOO_LONG_HEAD;
inline constexpr char kTooLongMiddle[] = " bajtova), nije obra\xF0" "en: ";
inline std::string TooLongMessage(uint64_t length, std::string_view line) {
  return kTooLongHead + std::to_string(length) + kTooLongMiddle + std::string(line.substr(0, 64));
}

// The messages of a piece of the body, filled in.
inline constexpr char kWriteEnterHead[] = KALVENOR_EXPECTED_PIECE_ENTER_HEAD;
inline constexpr char kWriteLeaveHead[] = KALVENOR_EXPECTED_PIECE_LEAVE_HEAD;
inline std::string WriteEnterMessage(int size, int nmemb) {
  return kWriteEnterHead + ("size=" + std::to_string(size)) + ",nmemb=" + std::to_string(nmemb) + ")";
}
inline std::string WriteLeaveMessage(int size, int nmemb, int lines) {
  return kWriteLeaveHead + ("size=" + std::to_string(size)) + ",nmemb=" + std::to_string(nmemb) +
         "), lines processed=" + std::to_string(lines);
}

// The message of a line too long to be parsed: its length, its first bytes.
inline std::string LineTooLongMessage(long long length, std::string_view shown) {
  return kTooLongHead + std::to_string(length) + kTooLongMiddle + std::string(shown);
}

// The two-line failure message of a cycle.
inline std::string FailureMessage(int code, std::string_view text) {
  return KALVENOR_EXPECTED_FAILURE_HEAD + std::to_string(code) + ") " +
         std::string(text);
}

// An expected text as the host's log shows it, in UTF-8: the letters of
// code page 1250 that the driver's texts use, written out here on their own
// (not taken from the host's converter), every other byte as it is.
inline std::string Utf8(std::string_view cp1250) {
  std::string out;
  for (const char c : cp1250) {
    switch (static_cast<unsigned char>(c)) {
      case 0x8A: out += "\xC5\xA0"; break;  // S caron
      case 0x9A: out += "\xC5\xA1"; break;  // s caron
      case 0x8E: out += "\xC5\xBD"; break;  // Z caron
      case 0x9E: out += "\xC5\xBE"; break;  // z caron
      case 0xC8: out += "\xC4\x8C"; break;  // C caron
      case 0xE8: out += "\xC4\x8D"; break;  // c caron
      case 0xC6: out += "\xC4\x86"; break;  // C acute
      case 0xE6: out += "\xC4\x87"; break;  // c acute
      case 0xD0: out += "\xC4\x90"; break;  // D stroke
      case 0xF0: out += "\xC4\x91"; break;  // d stroke
      default: out += c; break;
    }
  }
  return out;
}

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_SUPPORT_EXPECTED_TEXTS_H_
