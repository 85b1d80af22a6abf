/* The text of a recording: one line per event, built in a growable buffer.
 * Texts and bytes are written in quotes in one canonical form: printable
 * ASCII (0x20 to 0x7E) as itself except " and \, which are escaped, and
 * every other byte as \xHH with capital hex digits (the escapes a script
 * reads, tests/wine/script_text.h). Numbers are written by our own digit
 * writer, so a line does not depend on the C runtime's formatting or on the
 * locale the host has set. */
#ifndef KALVENOR_TESTS_RAW_HOST_RECORDING_TEXT_H_
#define KALVENOR_TESTS_RAW_HOST_RECORDING_TEXT_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* realloc that ends the test host with "out of memory" when it fails. */
void* CheckedRealloc(void* block, size_t size);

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

#endif /* KALVENOR_TESTS_RAW_HOST_RECORDING_TEXT_H_ */
