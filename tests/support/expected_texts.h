// The driver's log texts that tests expect, written out here byte for byte
// in code page 1250 escapes (not taken from the driver), so that a wrong
// text in the driver shows up as a failing comparison.
#ifndef KALVENOR_TESTS_SUPPORT_EXPECTED_TEXTS_H_
#define KALVENOR_TESTS_SUPPORT_EXPECTED_TEXTS_H_

#include <cstdint>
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

// A line too long to parse: its length and its first 64 bytes.
inline constexpr char kTooLongHead[] = "Primljen je preduga\xE8" "ak paket podataka (";
inline std::string TooLongMessage(uint64_t length, std::string_view line) {
  return kTooLongHead + std::to_string(length) + " bajtova), nije obra\xF0" "en: " +
         std::string(line.substr(0, 64));
}

// The two-line failure message of a cycle.
inline std::string FailureMessage(int code, std::string_view text) {
  return "Prekinut je prihvat podataka sa AOC servera\nUzrok: (" + std::to_string(code) + ") " +
         std::string(text);
}

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_SUPPORT_EXPECTED_TEXTS_H_
