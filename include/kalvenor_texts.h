/*
 * kalvenor_texts.h: the texts that the Kalvenor driver logs through fnLog.
 *
 * They are part of the boundary: a host that follows a poll (counts its
 * lines, sees when it begins) compares the texts it is given with these.
 * Every text is code page 1250 bytes, written here as escapes. A text with
 * a conversion (%d, %s) is a printf format; the driver fills it in, so a host
 * compares only the part in front of the first conversion, which each such
 * text also gives as a _HEAD of its own.
 *
 * The module logs nothing else, except the request URL (credentials masked)
 * and the texts of the failure causes, which follow the libcurl result code.
 *
 * This header compiles as C and as C++; the texts are string literals, so a
 * host can use them in its own constant expressions.
 */
#ifndef KALVENOR_TEXTS_H_
#define KALVENOR_TEXTS_H_

/* The polling loop: a poll begins (fnPollResult follows when it ends), and
 * Run is about to return. */
#define KALVENOR_TEXT_CHECK "Provjera"
#define KALVENOR_TEXT_UNLOADING "Bri\x9A" "em Kalvenor.dll iz memorije"

/* The request cycle. The failure message holds a line feed: its second line
 * gives the libcurl result code and its text. */
#define KALVENOR_TEXT_CONNECTING "Inicijalizacija veze sa AOC serverom"
#define KALVENOR_TEXT_CONNECT_FAILED "Inicijalizacija veze sa AOC serverom nije uspjela"
#define KALVENOR_TEXT_SENDING "Slanje zahtjeva AOC serveru"
#define KALVENOR_TEXT_TRANSFER_FAILED_HEAD "Prekinut je prihvat podataka sa AOC servera\nUzrok: ("
#define KALVENOR_TEXT_TRANSFER_FAILED KALVENOR_TEXT_TRANSFER_FAILED_HEAD "%d) %s"
#define KALVENOR_TEXT_DONE "Kraj dohvata podataka sa AOC servera"

/* The transfer's watchdog: the time limit ran out, or the host asked to
 * stop. */
#define KALVENOR_TEXT_TIMED_OUT "Istek vremena za \xE8" "ekanje na odgovor AOC servera"
#define KALVENOR_TEXT_STOPPED "Prekinut je rad protokola"

/* Every piece of the body, before and after its lines are handled. */
#define KALVENOR_TEXT_WRITE_ENTER_HEAD "TRACE: fnWriteFunc(size="
#define KALVENOR_TEXT_WRITE_ENTER KALVENOR_TEXT_WRITE_ENTER_HEAD "%d,nmemb=%d)"
#define KALVENOR_TEXT_WRITE_LEAVE_HEAD "TRACE: Return from fnWriteFunc(size="
#define KALVENOR_TEXT_WRITE_LEAVE KALVENOR_TEXT_WRITE_LEAVE_HEAD "%d,nmemb=%d), lines processed=%d"

/* Every line received, with its bytes; a line too long to be parsed, with
 * its length in bytes and its first 64 bytes (it counts as received and
 * invalid). */
#define KALVENOR_TEXT_LINE_RECEIVED_HEAD "Primljen je paket podataka: "
#define KALVENOR_TEXT_LINE_RECEIVED KALVENOR_TEXT_LINE_RECEIVED_HEAD "%s"
#define KALVENOR_TEXT_LINE_TOO_LONG_HEAD "Primljen je preduga\xE8" "ak paket podataka ("
#define KALVENOR_TEXT_LINE_TOO_LONG KALVENOR_TEXT_LINE_TOO_LONG_HEAD "%s bajtova), nije obra\xF0" "en: %s"

/* The verdict on the call of a line, with its description; an invalid call
 * is followed by a message that gives its line in parentheses. */
#define KALVENOR_TEXT_CALL_RECEIVED_HEAD "Primljen je razgovor - "
#define KALVENOR_TEXT_CALL_RECEIVED KALVENOR_TEXT_CALL_RECEIVED_HEAD "%s"
#define KALVENOR_TEXT_INVALID_CALL_HEAD "Primljen je razgovor s neispravnim podacima: "
#define KALVENOR_TEXT_INVALID_CALL KALVENOR_TEXT_INVALID_CALL_HEAD "%s"
#define KALVENOR_TEXT_RAW_LINE "(%s)"

#endif /* KALVENOR_TEXTS_H_ */
