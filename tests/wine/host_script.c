#include "host_script.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Always returns -1, so a caller can write the message and pass on the failure in one statement. */
static int Fail(const ScriptLine* line, const char* what, char* error, size_t error_size) {
  snprintf(error, error_size, "line %d: %s: %s", line->number, line->directive, what);
  return -1;
}

/* The argument must be quoted, so a bare word is refused. On failure *value keeps what it had. */
static int ReadText(const ScriptLine* line, const char** value, char* error, size_t error_size) {
  if (line->arg_count != 1 || !line->args[0].quoted) {
    return Fail(line, "expects one quoted text", error, error_size);
  }
  *value = line->args[0].text;
  return 0;
}

/* The number is parsed as 64 bits and range-checked before the cast, so 2147483648 is an error and
   does not wrap to a negative value. The order of the tests matters: number is read only once
   ScriptArgInt has succeeded. */
static int ReadInt32(const ScriptLine* line, int32_t* value, char* error, size_t error_size) {
  int64_t number;
  if (line->arg_count != 1 || ScriptArgInt(&line->args[0], &number) != 0 || number < INT32_MIN ||
      number > INT32_MAX) {
    return Fail(line, "expects one 32-bit integer", error, error_size);
  }
  *value = (int32_t)number;
  return 0;
}

int HostSettingsRead(const Script* script, HostSettings* settings, char* error, size_t error_size) {
  size_t i;
  int stop_from_given = 0;
  memset(settings, 0, sizeof *settings);
  settings->record.server = "";
  settings->record.path = "";
  settings->record.port = 80;
  settings->record.interval = -1;
  settings->record.user = "";
  settings->record.password = "";
  settings->stop_from = 1;
  for (i = 0; i < script->count; ++i) {
    const ScriptLine* line = &script->lines[i];
    const char* name = line->directive;
    int status = 0;
    if (ScriptDirectiveOwner(name) != SCRIPT_OWNER_HOST) continue;
    if (strcmp(name, "server") == 0) {
      status = ReadText(line, &settings->record.server, error, error_size);
    } else if (strcmp(name, "path") == 0) {
      status = ReadText(line, &settings->record.path, error, error_size);
    } else if (strcmp(name, "user") == 0) {
      status = ReadText(line, &settings->record.user, error, error_size);
    } else if (strcmp(name, "password") == 0) {
      status = ReadText(line, &settings->record.password, error, error_size);
    } else if (strcmp(name, "port") == 0) {
      status = ReadInt32(line, &settings->record.port, error, error_size);
    } else if (strcmp(name, "interval") == 0) {
      status = ReadInt32(line, &settings->record.interval, error, error_size);
    } else if (strcmp(name, "stop_from") == 0) {
      int32_t from = 0;
      status = ReadInt32(line, &from, error, error_size);
      if (status == 0 && from < 1) status = Fail(line, "counts from 1", error, error_size);
      settings->stop_from = from;
      stop_from_given = 1;
    } else if (strcmp(name, "stop_after_polls") == 0 || strcmp(name, "stop_after_received") == 0) {
      int32_t count = 0;
      status = ReadInt32(line, &count, error, error_size);
      if (status == 0 && count < 1) status = Fail(line, "counts from 1", error, error_size);
      if (strcmp(name, "stop_after_polls") == 0) {
        settings->stop_after_polls = count;
      } else {
        settings->stop_after_received = count;
      }
    } else if (strcmp(name, "transport") == 0) {
      if (line->arg_count != 1 || strcmp(line->args[0].text, "real") != 0) {
        status = Fail(line, "the only transport named is: real", error, error_size);
      }
      settings->real_transport = 1;
    } else if (strcmp(name, "locale") == 0) {
      if (line->arg_count != 1 || strcmp(line->args[0].text, "comma") != 0) {
        status = Fail(line, "the only locale is: comma", error, error_size);
      }
      settings->comma_locale = 1;
    } else if (strcmp(name, "expect_complete") == 0) {
      settings->complete = 1;
      settings->complete_kinds = line;
    } else if (strcmp(name, "expect") == 0) {
      const ScriptLine** grown = (const ScriptLine**)realloc(
          (void*)settings->expects, (settings->expect_count + 1) * sizeof *settings->expects);
      if (grown == NULL) return Fail(line, "out of memory", error, error_size);
      settings->expects = grown;
      settings->expects[settings->expect_count++] = line;
    }
    if (status != 0) return status;
  }
  /* Without stop_from, a script with another stop rule is not stopped by
   * the count of questions. */
  if (!stop_from_given && (settings->stop_after_polls > 0 || settings->stop_after_received > 0)) {
    settings->stop_from = INT64_MAX;
  }
  if (strlen(settings->record.user) >= 255 || strlen(settings->record.password) >= 255) {
    snprintf(error, error_size, "user and password must stay below 255 bytes");
    return -1;
  }
  return 0;
}

/* Frees the array but not the lines it points to, which belong to the script. Resetting the
   pointer and the count makes a second call harmless. */
void HostSettingsFree(HostSettings* settings) {
  free((void*)settings->expects);
  settings->expects = NULL;
  settings->expect_count = 0;
}
