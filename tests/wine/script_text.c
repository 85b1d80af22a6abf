#include "script_text.h"

#include <stdlib.h>
#include <string.h>

/* The two lists must not share a name, since this one is searched first. A directive missing from
   both makes ScriptLoad refuse the script. */
static const char* const kHostDirectives[] = {
    "server",    "port",   "path",   "interval",        "user",      "password",
    "stop_from", "locale", "expect", "expect_complete", "transport", "stop_after_polls",
    "stop_after_received"};
static const char* const kTransportDirectives[] = {"url",   "userpwd",  "transfer", "init_fails",
                                                   "debug", "write",    "progress", "result"};

static int InList(const char* name, const char* const* list, size_t count) {
  size_t i;
  for (i = 0; i < count; ++i) {
    if (strcmp(name, list[i]) == 0) return 1;
  }
  return 0;
}

ScriptOwner ScriptDirectiveOwner(const char* directive) {
  if (InList(directive, kHostDirectives, sizeof kHostDirectives / sizeof kHostDirectives[0])) {
    return SCRIPT_OWNER_HOST;
  }
  if (InList(directive, kTransportDirectives,
             sizeof kTransportDirectives / sizeof kTransportDirectives[0])) {
    return SCRIPT_OWNER_TRANSPORT;
  }
  return SCRIPT_OWNER_NONE;
}


static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* The carriage return counts as blank, so scripts with CR LF line ends read the same and an empty
   line in them is still skipped. */
static int IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

/* Decodes the quoted text that starts after the opening quote at *cursor,
 * in place. Returns its size, or -1 on a bad escape or a missing quote. */
static long DecodeQuoted(char** cursor) {
  char* in = *cursor;
  /* Writing over the input works because out never passes in: each escape takes two or four
     characters and yields one byte. */
  char* out = in;
  for (;;) {
    char c = *in++;
    if (c == '\0') return -1;
    if (c == '"') break;
    if (c != '\\') {
      *out++ = c;
      continue;
    }
    /* A backslash at the end of the line fetches the NUL here and fails in the default case,
       before anything behind it is read. */
    c = *in++;
    switch (c) {
      case '"': *out++ = '"'; break;
      case '\\': *out++ = '\\'; break;
      case 'r': *out++ = '\r'; break;
      case 'n': *out++ = '\n'; break;
      case 't': *out++ = '\t'; break;
      case 'x': {
        const int high = HexValue(in[0]);
        /* The second digit is read only when the first is valid, so a line ending right after \x
           is not overrun. */
        const int low = high < 0 ? -1 : HexValue(in[1]);
        if (low < 0) return -1;
        *out++ = (char)(high * 16 + low);
        in += 2;
        break;
      }
      default: return -1;
    }
  }
  {
    /* The size comes from the pointers, as strlen would stop at a decoded \x00. For a\x00b it is
       3. */
    const long size = (long)(out - *cursor);
    *out = '\0';
    *cursor = in;
    return size;
  }
}

static int ParseLine(char* text, int number, ScriptLine* line) {
  char* cursor = text;
  memset(line, 0, sizeof *line);
  line->number = number;
  while (IsBlank(*cursor)) ++cursor;
  line->directive = cursor;
  while (*cursor != '\0' && !IsBlank(*cursor)) ++cursor;
  if (*cursor != '\0') *cursor++ = '\0';
  /* Quotes and backslashes stay as they are here. Just one blank after the name was consumed, so
     further leading blanks belong to the expected text. */
  if (strcmp(line->directive, "expect") == 0) {
    /* The raw rest of the line, without the line end. */
    size_t size = strlen(cursor);
    while (size > 0 && cursor[size - 1] == '\r') cursor[--size] = '\0';
    line->arg_count = 1;
    line->args[0].text = cursor;
    line->args[0].size = size;
    line->args[0].quoted = 0;
    return 0;
  }
  for (;;) {
    while (IsBlank(*cursor)) ++cursor;
    if (*cursor == '\0') return 0;
    if (line->arg_count == SCRIPT_MAX_ARGS) return -1;
    {
      ScriptArg* arg = &line->args[line->arg_count++];
      if (*cursor == '"') {
        long size;
        arg->text = ++cursor;
        size = DecodeQuoted(&cursor);
        if (size < 0) return -1;
        arg->size = (size_t)size;
        arg->quoted = 1;
        /* A closing quote must end the argument: "a"b is refused rather than split in two. */
        if (*cursor != '\0' && !IsBlank(*cursor)) return -1;
      } else {
        arg->text = cursor;
        while (*cursor != '\0' && !IsBlank(*cursor)) ++cursor;
        arg->size = (size_t)(cursor - arg->text);
        /* The NUL replaces the blank behind the word, so the size is taken first and the cursor
           steps over it; at the line's end it stays put for the check above. */
        if (*cursor != '\0') *cursor++ = '\0';
      }
    }
  }
}

int ScriptLoad(const char* path, Script* script, char* error, size_t error_size) {
  FILE* file = fopen(path, "rb");
  size_t size = 0;
  size_t capacity = 4096;
  char* text;
  char* line_start;
  int number = 0;
  memset(script, 0, sizeof *script);
  if (file == NULL) {
    snprintf(error, error_size, "cannot open the script %s", path);
    return -1;
  }
  text = (char*)CheckedRealloc(NULL, capacity);
  for (;;) {
    size_t got;
    /* One byte is kept back for the final NUL, and fread is never asked for 0 bytes, which would
       look like the end of the file. With 4096 bytes the first read takes at most 4095, and a full
       buffer doubles to 8192. */
    if (size + 1 >= capacity) {
      capacity *= 2;
      text = (char*)CheckedRealloc(text, capacity);
    }
    got = fread(text + size, 1, capacity - size - 1, file);
    if (got == 0) break;
    size += got;
  }
  fclose(file);
  text[size] = '\0';
  /* The parser takes NUL as the end of a line, so a raw one would silently hide the rest of the
     script. */
  if (memchr(text, '\0', size) != NULL) {
    snprintf(error, error_size, "%s: the script holds a NUL byte; write it as \\x00", path);
    free(text);
    return -1;
  }
  /* From here the script owns the block, and the error paths below release it through ScriptFree. */
  script->storage = text;
  line_start = text;
  while (*line_start != '\0') {
    char* line_end = strchr(line_start, '\n');
    char* first = line_start;
    if (line_end != NULL) *line_end = '\0';
    /* Blank and comment lines are counted too, so that messages give the line number an editor
       shows. */
    ++number;
    while (IsBlank(*first)) ++first;
    if (*first != '\0' && *first != '#') {
      ScriptLine parsed;
      if (ParseLine(line_start, number, &parsed) != 0) {
        snprintf(error, error_size, "%s:%d: bad quoting, escape or too many arguments", path, number);
        ScriptFree(script);
        return -1;
      }
      if (ScriptDirectiveOwner(parsed.directive) == SCRIPT_OWNER_NONE) {
        /* The message is written before ScriptFree because the directive's name lies in the
           storage. */
        snprintf(error, error_size, "%s:%d: unknown directive '%s'", path, number, parsed.directive);
        ScriptFree(script);
        return -1;
      }
      script->lines =
          (ScriptLine*)CheckedRealloc(script->lines, (script->count + 1) * sizeof(ScriptLine));
      script->lines[script->count++] = parsed;
    }
    if (line_end == NULL) break;
    line_start = line_end + 1;
  }
  return 0;
}

void ScriptFree(Script* script) {
  free(script->lines);
  free(script->storage);
  /* Zeroing the structure makes a second call harmless. */
  memset(script, 0, sizeof *script);
}

int ScriptArgInt(const ScriptArg* arg, int64_t* value) {
  size_t i = 0;
  int negative = 0;
  int64_t result = 0;
  /* A quoted number such as "5" is refused: only bare words are integers. */
  if (arg->quoted || arg->size == 0) return -1;
  if (arg->text[0] == '-' || arg->text[0] == '+') {
    negative = arg->text[0] == '-';
    i = 1;
  }
  if (i == arg->size) return -1;
  for (; i < arg->size; ++i) {
    const char c = arg->text[i];
    /* Checked before multiplying, so the result cannot overflow whatever the digit. The largest
       magnitude accepted is 9223372036854775799, slightly below INT64_MAX. */
    if (c < '0' || c > '9' || result > (INT64_MAX - 9) / 10) return -1;
    result = result * 10 + (c - '0');
  }
  *value = negative ? -result : result;
  return 0;
}
