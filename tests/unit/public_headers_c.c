/* The public headers compile as C with every warning an error; the texts
 * are string literals, usable in C's constant initialisers. */
#include "kalvenor.h"
#include "kalvenor_texts.h"

static const char kTexts[][64] = {KALVENOR_TEXT_CHECK, KALVENOR_TEXT_LINE_RECEIVED_HEAD,
                                  KALVENOR_TEXT_INVALID_CALL_HEAD, KALVENOR_TEXT_LINE_TOO_LONG_HEAD};

const char* KalvenorPublicHeadersFirstText(void) { return kTexts[0]; }
