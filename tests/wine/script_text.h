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
 * escapes, but in one canonical form: printable ASCII (0x20 to 0x7E) as
 * itself except " and \, which are escaped, and every other byte as \xHH
 * with capital hex digits. */
#ifndef KALVENOR_WINE_SCRIPT_TEXT_H_
#define KALVENOR_WINE_SCRIPT_TEXT_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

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

/* A growable byte buffer for building one line of the recording. */
typedef struct TextBuffer {
  char* data;
  size_t size;
  size_t capacity;
} TextBuffer;

void TextInit(TextBuffer* buffer);
void TextFree(TextBuffer* buffer);
void TextClear(TextBuffer* buffer);
void TextAppend(TextBuffer* buffer, const char* text);
void TextAppendBytes(TextBuffer* buffer, const void* data, size_t size);
void TextAppendInt(TextBuffer* buffer, int64_t value);
void TextAppendUnsigned(TextBuffer* buffer, uint64_t value);
/* "0x" and exactly `digits` capital hex digits. */
void TextAppendHex(TextBuffer* buffer, uint64_t value, int digits);
/* The bytes in quotes, in the canonical escaped form. */
void TextAppendQuoted(TextBuffer* buffer, const void* data, size_t size);
/* The text up to its NUL in quotes; "(null)" unquoted for a NULL pointer. */
void TextAppendQuotedString(TextBuffer* buffer, const char* text);

/* Writes the buffer and a line feed to the file and flushes it, so that
 * lines from the host and the stand-in interleave in call order. */
void TextWriteLine(FILE* file, const TextBuffer* buffer);

#endif /* KALVENOR_WINE_SCRIPT_TEXT_H_ */
