/*
 * Builds lines in a growable byte buffer and writes them out. The append functions all end in
 * TextAppendBytes, the one place where the buffer grows and its closing NUL is kept. A buffer
 * needs TextInit before its first use and TextFree after its last.
 */
#include "recording_text.h"

#include <stdlib.h>
#include <string.h>

void* CheckedRealloc(void* block, size_t size) {
  /* realloc may return NULL for size 0 without having failed, so at least one byte is requested. */
  void* grown = realloc(block, size == 0 ? 1 : size);
  if (grown == NULL) {
    fputs("out of memory\n", stderr);
    exit(2);
  }
  return grown;
}

void TextInit(TextBuffer* buffer) { memset(buffer, 0, sizeof *buffer); }

void TextFree(TextBuffer* buffer) {
  free(buffer->data);
  memset(buffer, 0, sizeof *buffer);
}

/* Keeps the allocated block for the next line. */
void TextClear(TextBuffer* buffer) { buffer->size = 0; }

void TextAppendBytes(TextBuffer* buffer, const void* data, size_t size) {
  /* The extra byte is for the NUL, which size does not count. With 250 bytes held and 300 to add,
     551 are needed and the capacity goes from 256 through 512 to 1024. */
  if (buffer->size + size + 1 > buffer->capacity) {
    size_t capacity = buffer->capacity == 0 ? 256 : buffer->capacity;
    while (buffer->size + size + 1 > capacity) capacity *= 2;
    buffer->data = (char*)CheckedRealloc(buffer->data, capacity);
    buffer->capacity = capacity;
  }
  if (size > 0) memcpy(buffer->data + buffer->size, data, size);
  buffer->size += size;
  buffer->data[buffer->size] = '\0';
}

void TextAppend(TextBuffer* buffer, const char* text) { TextAppendBytes(buffer, text, strlen(text)); }

void TextAppendUnsigned(TextBuffer* buffer, uint64_t value) {
  char digits[24];
  int count = 0;
  do {
    /* Digits are filled in from the end: 407 puts 7 at index 23, 0 at 22 and 4 at 21. */
    digits[sizeof digits - 1 - count++] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  TextAppendBytes(buffer, digits + sizeof digits - count, (size_t)count);
}

void TextAppendInt(TextBuffer* buffer, int64_t value) {
  if (value < 0) {
    TextAppend(buffer, "-");
    /* Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude does not fit
       int64_t. */
    TextAppendUnsigned(buffer, (uint64_t)0 - (uint64_t)value);
  } else {
    TextAppendUnsigned(buffer, (uint64_t)value);
  }
}

void TextAppendHex(TextBuffer* buffer, uint64_t value, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  char text[18];
  int i;
  text[0] = '0';
  text[1] = 'x';
  /* With 4 digits, 0x1A2 is shifted by 12, 8, 4 and 0 and gives 0x01A2. */
  for (i = 0; i < digits && i < 16; ++i) text[2 + i] = kHex[(value >> (4 * (digits - 1 - i))) & 15];
  TextAppendBytes(buffer, text, (size_t)(2 + i));
}

void TextAppendQuoted(TextBuffer* buffer, const void* data, size_t size) {
  static const char kHex[] = "0123456789ABCDEF";
  const unsigned char* bytes = (const unsigned char*)data;
  size_t i;
  TextAppend(buffer, "\"");
  for (i = 0; i < size; ++i) {
    const unsigned char c = bytes[i];
    if (c == '"' || c == '\\') {
      const char escaped[2] = {'\\', (char)c};
      TextAppendBytes(buffer, escaped, 2);
    } else if (c >= 0x20 && c <= 0x7E) {
      const char plain = (char)c;
      TextAppendBytes(buffer, &plain, 1);
    } else {
      const char escaped[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
      TextAppendBytes(buffer, escaped, 4);
    }
  }
  TextAppend(buffer, "\"");
}

void TextAppendQuotedString(TextBuffer* buffer, const char* text) {
  if (text == NULL) {
    TextAppend(buffer, "(null)");
  } else {
    TextAppendQuoted(buffer, text, strlen(text));
  }
}

void TextWriteLine(FILE* file, const TextBuffer* buffer) {
  /* A buffer that was never appended to has NULL data. */
  if (buffer->size > 0) fwrite(buffer->data, 1, buffer->size, file);
  fputc('\n', file);
  fflush(file);
}
