// The driver's log texts that tests expect, written out here byte for byte
// in code page 1250 escapes (not taken from the driver), so that a wrong
// text in the driver shows up as a failing comparison.
#ifndef KALVENOR_TESTS_SUPPORT_EXPECTED_TEXTS_H_
#define KALVENOR_TESTS_SUPPORT_EXPECTED_TEXTS_H_

#include <string>
#include <string_view>

namespace kalvenor::testing {

inline constexpr char kCheck[] = "Provjera";
inline constexpr char kUnloading[] = "Bri\x9A" "em Kalvenor.dll iz memorije";
inline constexpr char kConnecting[] = "Inicijalizacija veze sa AOC serverom";
inline constexpr char kConnectFailed[] = "Inicijalizacija veze sa AOC serverom nije uspjela";
inline constexpr char kSending[] = "Slanje zahtjeva AOC serveru";
inline constexpr char kDone[] = "Kraj dohvata podataka sa AOC servera";
inline constexpr char kTimedOut[] = "Istek vremena za \xE8" "ekanje na odgovor AOC servera";
inline constexpr char kStopped[] = "Prekinut je rad protokola";

// The beginnings of the messages of one line.
inline constexpr char kPacketHead[] = "Primljen je paket podataka: ";
inline constexpr char kValidHead[] = "Primljen je razgovor - ";
inline constexpr char kInvalidHead[] = "Primljen je razgovor s neispravnim podacima: ";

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
  return "Prekinut je prihvat podataka sa AOC servera\nUzrok: (" + std::to_string(code) + ") " +
         std::string(text);
}

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_SUPPORT_EXPECTED_TEXTS_H_
