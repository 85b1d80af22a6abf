/*
 * Parses the transport directives of a script into a TransportScript. ScriptLoad splits the file
 * into lines, then one pass in file order stores the url and userpwd, opens transfers, and
 * attaches each result, init_fails or step to the transfer opened last. Texts and step bytes are
 * borrowed from the loaded Script's arguments, so the script must outlive the use of the
 * transfers. The first bad line ends the load with -1 and a message in the caller's buffer.
 */
#include "transport_script.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* libcurl's curl_infotype values, in order from 0. */
static const char* const kInfoTypes[] = {"text",    "header_in",   "header_out",  "data_in",
                                         "data_out", "ssl_data_in", "ssl_data_out"};
#define INFO_TYPE_COUNT ((int)(sizeof kInfoTypes / sizeof kInfoTypes[0]))

/* Numbers outside the table are accepted: 2 gives "header_out", while 7 or -1 gives "other". */
const char* InfoTypeName(int info_type) {
  return info_type >= 0 && info_type < INFO_TYPE_COUNT ? kInfoTypes[info_type] : "other";
}

static int Fail(const char* path, const ScriptLine* line, const char* what, char* error,
                size_t error_size) {
  /* Gives, for example, "a.txt:7: write: expects quoted bytes"; snprintf cuts it to fit
     error_size. */
  snprintf(error, error_size, "%s:%d: %s: %s", path, line->number, line->directive, what);
  return -1;
}

static void* Grow(void* block, size_t count, size_t size) {
  /* realloc may move the block, so pointers into the old array are invalid afterwards. Callers can
     overwrite their only pointer with the result because a failed allocation ends the process. */
  void* grown = realloc(block, count * size);
  if (grown == NULL) {
    fputs("out of memory\n", stderr);
    exit(3);
  }
  return grown;
}

static int ReadInfoType(const ScriptArg* arg, int* info_type) {
  int64_t number;
  int i;
  for (i = 0; i < INFO_TYPE_COUNT; ++i) {
    /* Only a bare word can match a name; a quoted one falls through to the number check. */
    if (!arg->quoted && strcmp(arg->text, kInfoTypes[i]) == 0) {
      *info_type = i;
      return 0;
    }
  }
  if (ScriptArgInt(arg, &number) != 0 || number < 0 || number > 1000) return -1;
  *info_type = (int)number;
  return 0;
}

static int AddStep(const char* path, const ScriptLine* line, Transfer* transfer, char* error,
                   size_t error_size) {
  TransferStep step;
  int i;
  memset(&step, 0, sizeof step);
  step.line = line->number;
  if (strcmp(line->directive, "debug") == 0) {
    step.kind = STEP_DEBUG;
    if (line->arg_count != 2 || ReadInfoType(&line->args[0], &step.info_type) != 0 ||
        !line->args[1].quoted) {
      return Fail(path, line, "expects an info type and quoted bytes", error, error_size);
    }
    step.data = line->args[1].text;
    step.size = line->args[1].size;
  } else if (strcmp(line->directive, "write") == 0) {
    step.kind = STEP_WRITE;
    if (line->arg_count != 1 || !line->args[0].quoted) {
      return Fail(path, line, "expects quoted bytes", error, error_size);
    }
    step.data = line->args[0].text;
    step.size = line->args[0].size;
  } else {
    /* Every directive that is not debug or write lands here, so a new transport directive needs
       its own branch before this one. */
    step.kind = STEP_PROGRESS;
    /* Without arguments the loop does not run and the counts keep the zeros from memset. */
    if (line->arg_count != 0 && line->arg_count != 4) {
      return Fail(path, line, "expects no counts or four", error, error_size);
    }
    for (i = 0; i < line->arg_count; ++i) {
      int64_t count;
      if (ScriptArgInt(&line->args[i], &count) != 0) {
        return Fail(path, line, "counts are whole numbers", error, error_size);
      }
      step.counts[i] = (double)count;
    }
  }
  /* Catches a step that follows init_fails; the loader catches the opposite order, so the two
     checks together make the order irrelevant. */
  if (transfer->init_fails) {
    return Fail(path, line, "a transfer whose init fails has no steps", error, error_size);
  }
  transfer->steps = (TransferStep*)Grow(transfer->steps, transfer->step_count + 1, sizeof step);
  transfer->steps[transfer->step_count++] = step;
  return 0;
}

int TransportScriptLoad(const char* path, TransportScript* out, char* error, size_t error_size) {
  size_t i;
  int have_url = 0;
  int have_userpwd = 0;
  memset(out, 0, sizeof *out);
  if (ScriptLoad(path, &out->script, error, error_size) != 0) return -1;
  for (i = 0; i < out->script.count; ++i) {
    const ScriptLine* line = &out->script.lines[i];
    const char* name = line->directive;
    /* Looked up afresh for each line, since growing the array can move the transfers. */
    Transfer* current = out->transfer_count > 0 ? &out->transfers[out->transfer_count - 1] : NULL;
    /* The script also holds directives for other owners; they are passed over here, not reported
       as errors. */
    if (ScriptDirectiveOwner(name) != SCRIPT_OWNER_TRANSPORT) continue;
    if (strcmp(name, "url") == 0) {
      if (line->arg_count != 1 || !line->args[0].quoted) {
        return Fail(path, line, "expects one quoted text", error, error_size);
      }
      out->url = line->args[0].text;
      out->url_size = line->args[0].size;
      have_url = 1;
    } else if (strcmp(name, "userpwd") == 0) {
      if (line->arg_count != 1) return Fail(path, line, "expects a text or none", error, error_size);
      if (line->args[0].quoted) {
        out->userpwd = line->args[0].text;
        out->userpwd_size = line->args[0].size;
      } else if (strcmp(line->args[0].text, "none") == 0) {
        out->userpwd_none = 1;
      } else {
        return Fail(path, line, "expects a quoted text or none", error, error_size);
      }
      have_userpwd = 1;
    } else if (strcmp(name, "transfer") == 0) {
      if (line->arg_count != 0) return Fail(path, line, "takes no arguments", error, error_size);
      out->transfers =
          (Transfer*)Grow(out->transfers, out->transfer_count + 1, sizeof *out->transfers);
      /* The new element is uninitialised memory. Zeroing it gives result 0 and a NULL steps
         pointer, which realloc in Grow treats as a first allocation. */
      current = &out->transfers[out->transfer_count++];
      memset(current, 0, sizeof *current);
      current->line = line->number;
    } else if (current == NULL) {
      return Fail(path, line, "belongs inside a transfer", error, error_size);
    } else if (strcmp(name, "init_fails") == 0) {
      if (current->step_count > 0) {
        return Fail(path, line, "a transfer whose init fails has no steps", error, error_size);
      }
      current->init_fails = 1;
    } else if (strcmp(name, "result") == 0) {
      int64_t code;
      /* The order matters: the argument count is checked before args[0] is read, and code is
         compared only once ScriptArgInt has set it. */
      if (line->arg_count != 1 || ScriptArgInt(&line->args[0], &code) != 0 || code < 0 ||
          code > 1000) {
        return Fail(path, line, "expects a result code", error, error_size);
      }
      current->result = (int)code;
    } else if (AddStep(path, line, current, error, error_size) != 0) {
      return -1;
    }
  }
  /* Checked after the loop, so url and userpwd may stand anywhere, even below the transfers. A
     script with no transfers needs neither. */
  if (out->transfer_count > 0 && (!have_url || !have_userpwd)) {
    snprintf(error, error_size, "%s: a script with transfers names the url and the userpwd", path);
    return -1;
  }
  return 0;
}
