/* Checks a finished recording against the script's expect lines: each must
 * equal a line of the recording, byte for byte, and they must be found in
 * their order. When `complete` is given, no recording line of the kinds it
 * names (a kind is a line's first word; no kinds: every line) may be left
 * unmatched, neither between the expect lines nor after them. */
#ifndef KALVENOR_WINE_EXPECTATIONS_H_
#define KALVENOR_WINE_EXPECTATIONS_H_

#include <stddef.h>

#include "script_text.h"

/* Returns 0 when the recording meets them; otherwise reports the first
 * line that does not on stderr and returns -1. */
int CheckExpectations(const char* recording_path, const ScriptLine* const* expects, size_t count,
                      const ScriptLine* complete);

#endif /* KALVENOR_WINE_EXPECTATIONS_H_ */
