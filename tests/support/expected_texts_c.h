/* The driver's log texts that tests expect, written out here once, byte for
 * byte in code page 1250 escapes (not taken from the driver), so that a
 * wrong text in the driver shows up as a failing comparison. Plain C
 * string literals, so that the C hosts (tests/abi) use them as they are
 * and can join them to other literals; the C++ tests take them through
 * expected_texts.h. */
#ifndef KALVENOR_TESTS_SUPPORT_EXPECTED_TEXTS_C_H_
#define KALVENOR_TESTS_SUPPORT_EXPECTED_TEXTS_C_H_

#define KALVENOR_EXPECTED_CHECK "Provjera"
#define KALVENOR_EXPECTED_UNLOADING "Bri\x9A" "em Kalvenor.dll iz memorije"
#define KALVENOR_EXPECTED_CONNECTING "Inicijalizacija veze sa AOC serverom"
#define KALVENOR_EXPECTED_CONNECT_FAILED "Inicijalizacija veze sa AOC serverom nije uspjela"
#define KALVENOR_EXPECTED_SENDING "Slanje zahtjeva AOC serveru"
#define KALVENOR_EXPECTED_DONE "Kraj dohvata podataka sa AOC servera"
#define KALVENOR_EXPECTED_TIMED_OUT "Istek vremena za \xE8" "ekanje na odgovor AOC servera"
#define KALVENOR_EXPECTED_STOPPED "Prekinut je rad protokola"

/* The beginnings of the messages of one line. */
#define KALVENOR_EXPECTED_PACKET_HEAD "Primljen je paket podataka: "
#define KALVENOR_EXPECTED_VALID_HEAD "Primljen je razgovor - "
#define KALVENOR_EXPECTED_INVALID_HEAD "Primljen je razgovor s neispravnim podacima: "
#define KALVENOR_EXPECTED_TOO_LONG_HEAD "Primljen je preduga\xE8" "ak paket podataka ("

/* The beginnings of the traces around a piece of the body. */
#define KALVENOR_EXPECTED_PIECE_ENTER_HEAD "TRACE: fnWriteFunc("
#define KALVENOR_EXPECTED_PIECE_LEAVE_HEAD "TRACE: Return from fnWriteFunc("

/* The failure message of a cycle: its first line, then a line of the cause
 * head, the code, ") " and the text. */
#define KALVENOR_EXPECTED_FAILURE_LINE "Prekinut je prihvat podataka sa AOC servera"
#define KALVENOR_EXPECTED_CAUSE_HEAD "Uzrok: ("
#define KALVENOR_EXPECTED_FAILURE_HEAD KALVENOR_EXPECTED_FAILURE_LINE "\n" KALVENOR_EXPECTED_CAUSE_HEAD
/* The cause of a connection that could not be made (libcurl's code 7), the
 * one failure text the C hosts compare; expected_error_texts.h gives it with
 * all the others. */
#define KALVENOR_EXPECTED_ERROR_CONNECT "Nije uspjelo povezivanje sa AOC serverom"

#endif /* KALVENOR_TESTS_SUPPORT_EXPECTED_TEXTS_C_H_ */
