// Log texts of the request cycle, the line splitter and the transfer monitor
// (code page 1250).
#ifndef KALVENOR_AOC_CLIENT_MESSAGES_H_
#define KALVENOR_AOC_CLIENT_MESSAGES_H_

namespace kalvenor::messages {

inline constexpr char kConnecting[] = "Inicijalizacija veze sa AOC serverom";
inline constexpr char kConnectFailed[] = "Inicijalizacija veze sa AOC serverom nije uspjela";
inline constexpr char kSending[] = "Slanje zahtjeva AOC serveru";
inline constexpr char kTransferFailed[] = "Prekinut je prihvat podataka sa AOC servera\nUzrok: (%d) %s";
inline constexpr char kDone[] = "Kraj dohvata podataka sa AOC servera";

inline constexpr char kWriteEnter[] = "TRACE: fnWriteFunc(size=%d,nmemb=%d)";
inline constexpr char kWriteLeave[] =
    "TRACE: Return from fnWriteFunc(size=%d,nmemb=%d), lines processed=%d";
// A line longer than the bound: its length in bytes (as decimal text), then
// its first bytes.
inline constexpr char kLineTooLong[] =
    "Primljen je preduga\xE8" "ak paket podataka (%s bajtova), nije obra\xF0" "en: %s";

inline constexpr char kTimedOut[] = "Istek vremena za \xE8" "ekanje na odgovor AOC servera";
inline constexpr char kStopped[] = "Prekinut je rad protokola";

}  // namespace kalvenor::messages

#endif  // KALVENOR_AOC_CLIENT_MESSAGES_H_
