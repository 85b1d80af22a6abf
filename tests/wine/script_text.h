/* The plain text formats that the recording host and the transport stand-in
 * share: the script they both read and the recording they both write.
 *
 * A script is a text file of directives, one a line. A line holds a
 * directive name and its arguments, separated by blanks; '#' at the start of
 * a line (after blanks) makes it a comment, and blank lines are skipped.
 * An argument is a bare word or a quoted text. Inside quotes \" \\ \r \n \t
 * and \xHH (two hex digits) stand for their bytes, so a quoted text may hold
 * any byte, NUL included. The directive "expect" is the exception: its
 * argument is the raw rest of the line, compared verbatim with a line of
 * the recording.
 *
 * In the recording, texts and bytes are written in quotes with the same
 * escapes, in the canonical form of tests/raw_host/recording_text.h, whose
 * line buffer both write with. */
#ifndef KALVENOR_WINE_SCRIPT_TEXT_H_
#define KALVENOR_WINE_SCRIPT_TEXT_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "tests/raw_host/recording_text.h"

/* One argument of a directive: its decoded bytes, NUL-terminated for
 * convenience (size excludes that NUL). */
typedef struct ScriptArg {
  char* text;
  size_t size;
  int quoted;
} ScriptArg;

#define SCRIPT_MAX_ARGS 8

typedef struct ScriptLine {
  int number; /* line number in the file, from 1 */
  char* directive;
  int arg_count;
  ScriptArg args[SCRIPT_MAX_ARGS];
} ScriptLine;

typedef struct Script {
  ScriptLine* lines;
  size_t count;
  char* storage; /* the file's bytes, decoded in place */
} Script;

/* Who reads a directive. Every directive belongs to exactly one reader;
 * a name that belongs to none is an error of the script. */
typedef enum { SCRIPT_OWNER_NONE, SCRIPT_OWNER_HOST, SCRIPT_OWNER_TRANSPORT } ScriptOwner;
ScriptOwner ScriptDirectiveOwner(const char* directive);

/* Reads and tokenizes a script. Returns 0 on success; otherwise writes a
 * message naming the file and line into error and returns -1. */
int ScriptLoad(const char* path, Script* script, char* error, size_t error_size);
void ScriptFree(Script* script);

/* Reads a bare-word argument as a signed decimal integer (no locale is
 * involved). Returns 0 on success, -1 when the word is not a number. */
int ScriptArgInt(const ScriptArg* arg, int64_t* value);

#endif /* KALVENOR_WINE_SCRIPT_TEXT_H_ */
