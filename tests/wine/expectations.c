/*
 * Reads the whole recording into memory, then walks it once from front to back, looking for each
 * expect line from the point where the last search stopped. The position never moves back, so a
 * recording line satisfies at most one expect line, and two equal expect lines need two equal
 * recording lines. Lines passed over on the way, and those left after the last match, go through
 * the completeness test, which can fail the run.
 */
#include "expectations.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Returns a malloc'd buffer that the caller frees, or NULL when the file cannot be opened or
   memory runs out. */
static char* ReadAll(const char* path, size_t* size) {
  FILE* file = fopen(path, "rb");
  size_t capacity = 65536;
  char* text;
  *size = 0;
  if (file == NULL) return NULL;
  text = (char*)malloc(capacity);
  while (text != NULL) {
    size_t got;
    /* One byte stays reserved for the closing NUL: with 65535 bytes read into 65536, the buffer
       doubles before the next fread, which would otherwise ask for 0 bytes and look like the end
       of the file. */
    if (*size + 1 >= capacity) {
      char* grown = (char*)realloc(text, capacity * 2);
      if (grown == NULL) {
        free(text);
        text = NULL;
        break;
      }
      text = grown;
      capacity *= 2;
    }
    got = fread(text + *size, 1, capacity - *size - 1, file);
    if (got == 0) break;
    *size += got;
  }
  fclose(file);
  if (text != NULL) text[*size] = '\0';
  return text;
}

/* The next line of the recording from *position on, without its LF. */
static size_t NextLine(const char* text, size_t size, size_t* position, const char** line) {
  /* Callers ensure *position < size. For "ab\ncd" the first call gives length 2 and moves to 3;
     the second finds no LF, gives length 2 and moves to 5. */
  const char* end = (const char*)memchr(text + *position, '\n', size - *position);
  const size_t length = (end != NULL ? (size_t)(end - text) : size) - *position;
  *line = text + *position;
  *position += length + (end != NULL ? 1 : 0);
  return length;
}

static int Same(const char* line, size_t length, const ScriptLine* expect) {
  return length == expect->args[0].size && memcmp(line, expect->args[0].text, length) == 0;
}

/* Whether a recording line must be matched under expect_complete. */
static int MustMatch(const char* line, size_t length, const ScriptLine* complete) {
  const char* space;
  size_t kind;
  int i;
  if (complete == NULL) return 0;
  if (complete->arg_count == 0) return 1;
  /* The kind of "curl init #1" is its first 4 bytes; a line without a space is a kind as a whole. */
  space = (const char*)memchr(line, ' ', length);
  kind = space != NULL ? (size_t)(space - line) : length;
  for (i = 0; i < complete->arg_count; ++i) {
    if (complete->args[i].size == kind && memcmp(complete->args[i].text, line, kind) == 0) return 1;
  }
  return 0;
}

int CheckExpectations(const char* recording_path, const ScriptLine* const* expects, size_t count,
                      const ScriptLine* complete) {
  size_t size = 0;
  char* text = ReadAll(recording_path, &size);
  size_t position = 0; /* where the search for the next expect line begins */
  int matched = 0;     /* the recording line of the last match */
  int scanned = 0;
  size_t e;
  if (text == NULL) {
    fprintf(stderr, "cannot read the recording %s\n", recording_path);
    return -1;
  }
  for (e = 0; e < count; ++e) {
    const ScriptLine* expect = expects[e];
    int found = 0;
    while (position < size && !found) {
      const char* line;
      const size_t length = NextLine(text, size, &position, &line);
      ++scanned;
      found = Same(line, length, expect);
      if (found) matched = scanned;
      /* Tested only on a mismatch, since a matched line is accounted for. */
      if (!found && MustMatch(line, length, complete)) {
        fprintf(stderr,
                "FAIL: script line %d: recording line %d comes before it and no expect line "
                "matches it:\n  %.*s\nexpected next:\n  %s\n",
                expect->number, scanned, (int)length, line, expect->args[0].text);
        free(text);
        return -1;
      }
    }
    if (!found) {
      fprintf(stderr,
              "FAIL: script line %d: expected line not found in the recording after its line %d:\n"
              "  %s\n",
              expect->number, matched, expect->args[0].text);
      free(text);
      return -1;
    }
  }
  /* With no expect lines at all, this loop sees the whole recording. */
  while (position < size) {
    const char* line;
    const size_t length = NextLine(text, size, &position, &line);
    ++scanned;
    if (MustMatch(line, length, complete)) {
      fprintf(stderr, "FAIL: recording line %d comes after the last expect line:\n  %.*s\n",
              scanned, (int)length, line);
      free(text);
      return -1;
    }
  }
  free(text);
  return 0;
}
