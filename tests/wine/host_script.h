/* The host's part of a script: the settings of the record, the answers of
 * fnStopRequested, the locale, and the lines the recording must hold.
 *
 *   server "TEXT"      strServer                      (default "")
 *   path "TEXT"        strPath                        (default "")
 *   port N             nPort                          (default 80)
 *   interval N         nInterval                      (default -1: a poll on every pass)
 *   user "TEXT"        what fnGetUser writes          (default "")
 *   password "TEXT"    what fnGetPassword writes      (default "")
 *   stop_from N        fnStopRequested answers 1 from its N-th call on, 0 before
 *                      (default 1: stop at once)
 *   stop_after_polls N fnStopRequested answers 1 once N poll results came
 *   stop_after_received N
 *                      fnStopRequested answers 1 once N bytes were traced as
 *                      received (each of the three rules stops on its own)
 *   transport real     the module talks to a real libcurl on a real network
 *                      (no stand-in): how often libcurl calls the progress
 *                      callback follows the network's timing, so the stop
 *                      questions answered 0 are counted but not recorded;
 *                      those answered 1 are
 *   locale comma       set a decimal-comma locale through the host's own C
 *                      runtime before Run (default: the C locale)
 *   expect LINE        LINE must be a line of the recording; the expect lines
 *                      must be found in their order (other lines may come
 *                      between them)
 *   expect_complete [KIND ...]
 *                      no recording line of these kinds (a line's kind is
 *                      its first word: log, call, curl, ...) may be left
 *                      out: each must be matched by an expect line. Without
 *                      kinds it holds for every line, so the expect lines
 *                      are then the whole recording. */
#ifndef KALVENOR_WINE_HOST_SCRIPT_H_
#define KALVENOR_WINE_HOST_SCRIPT_H_

#include <stddef.h>
#include <stdint.h>

#include "tests/raw_host/raw_host.h"
#include "script_text.h"

typedef struct HostSettings {
  RawSettings record;  /* what the record tells the module, and the credentials */
  int64_t stop_from;
  int64_t stop_after_polls;    /* 0: no such rule */
  int64_t stop_after_received; /* 0: no such rule */
  int real_transport;
  int comma_locale;
  /* expect_complete: set, and the kinds it names (none: every line). */
  int complete;
  const ScriptLine* complete_kinds;
  const ScriptLine** expects;
  size_t expect_count;
} HostSettings;

/* Reads the host's directives of the script. Returns 0, or -1 with a
 * message naming the line. The settings point into the script. */
int HostSettingsRead(const Script* script, HostSettings* settings, char* error, size_t error_size);
void HostSettingsFree(HostSettings* settings);

#endif /* KALVENOR_WINE_HOST_SCRIPT_H_ */
