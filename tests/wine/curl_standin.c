/* A test double of libcurl's easy interface: the four functions the
 * Kalvenor module imports, replaying scripted transfers instead of talking
 * to a network. Built as libcurl.dll for the Windows module under Wine, and
 * as a shared library that the Linux run preloads. It is a test double
 * only: never installed, never shipped, and never on a link line of the
 * product.
 *
 * Environment: KALVENOR_CURL_SCRIPT names the script (transport_script.h),
 * KALVENOR_CURL_RECORDING the recording that the host writes; the stand-in
 * appends its own lines, each beginning with "curl ", to it.
 *
 * curl_easy_setopt is variadic, like libcurl's: the option number says what
 * was passed, by libcurl's type ranges (below 10000 a long, from 10000 an
 * object pointer, from 20000 a function pointer, from 30000 a curl_off_t,
 * from 40000 a blob pointer). At curl_easy_perform the options are checked
 * against what the module must set; one wrong option writes a FAIL line,
 * says so on stderr and ends the process with status 3. Then the poll's
 * steps are replayed through the registered callbacks, each with a fresh
 * copy of its bytes, as libcurl's own buffers. A progress callback that
 * answers nonzero ends the transfer with CURLE_ABORTED_BY_CALLBACK (42), a
 * write callback that takes fewer bytes with CURLE_WRITE_ERROR (23);
 * otherwise the script's result code is returned.
 *
 * libcurl's Windows functions use the C calling convention (cdecl), as do
 * its callbacks; so do these. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "script_text.h"
#include "transport_script.h"

#if defined(_WIN32)
#  define STANDIN_API __declspec(dllexport)
#else
#  define STANDIN_API __attribute__((visibility("default")))
#endif

#define CURLE_OK 0
#define CURLE_WRITE_ERROR 23
#define CURLE_ABORTED_BY_CALLBACK 42
#define CURLE_BAD_FUNCTION_ARGUMENT 43

typedef size_t (*WriteCallback)(char* data, size_t size, size_t count, void* user);
typedef int (*DebugCallback)(void* handle, int info_type, char* data, size_t size, void* user);
typedef int (*ProgressCallback)(void* user, double download_total, double download_now,
                                double upload_total, double upload_now);

typedef enum { VALUE_LONG, VALUE_TEXT, VALUE_DATA, VALUE_FUNCTION } ValueKind;

/* The options the module sets on every poll, in one table: libcurl's
 * number, its name, the kind of value and, for a long, the value it must
 * have. CURLOPT_USERPWD is set only for a non-empty user name, which the
 * script says. */
typedef struct OptionRule {
  int number;
  const char* name;
  ValueKind kind;
  long expected;
} OptionRule;

enum {
  RULE_USERPWD,
  RULE_WRITEFUNCTION,
  RULE_WRITEDATA,
  RULE_URL,
  RULE_DEBUGFUNCTION,
  RULE_DEBUGDATA,
  RULE_VERBOSE,
  RULE_PROGRESSFUNCTION,
  RULE_PROGRESSDATA,
  RULE_NOPROGRESS,
  RULE_CONNECTTIMEOUT,
  RULE_TIMEOUT,
  RULE_FAILONERROR,
  RULE_COUNT
};

static const OptionRule kRules[RULE_COUNT] = {
    [RULE_USERPWD] = {10005, "CURLOPT_USERPWD", VALUE_TEXT, 0},
    [RULE_WRITEFUNCTION] = {20011, "CURLOPT_WRITEFUNCTION", VALUE_FUNCTION, 0},
    [RULE_WRITEDATA] = {10001, "CURLOPT_WRITEDATA", VALUE_DATA, 0},
    [RULE_URL] = {10002, "CURLOPT_URL", VALUE_TEXT, 0},
    [RULE_DEBUGFUNCTION] = {20094, "CURLOPT_DEBUGFUNCTION", VALUE_FUNCTION, 0},
    [RULE_DEBUGDATA] = {10095, "CURLOPT_DEBUGDATA", VALUE_DATA, 0},
    [RULE_VERBOSE] = {41, "CURLOPT_VERBOSE", VALUE_LONG, 1},
    [RULE_PROGRESSFUNCTION] = {20056, "CURLOPT_PROGRESSFUNCTION", VALUE_FUNCTION, 0},
    [RULE_PROGRESSDATA] = {10057, "CURLOPT_PROGRESSDATA", VALUE_DATA, 0},
    [RULE_NOPROGRESS] = {43, "CURLOPT_NOPROGRESS", VALUE_LONG, 0},
    [RULE_CONNECTTIMEOUT] = {78, "CURLOPT_CONNECTTIMEOUT", VALUE_LONG, 180},
    [RULE_TIMEOUT] = {13, "CURLOPT_TIMEOUT", VALUE_LONG, 180},
    [RULE_FAILONERROR] = {45, "CURLOPT_FAILONERROR", VALUE_LONG, 1},
};

typedef struct OptionSlot {
  int times_set;
  long number;
  const char* text;   /* the module's pointer, read again at perform */
  char* text_copy;    /* what it pointed at when the option was set */
  void* data;
  void (*function)(void);
} OptionSlot;

#define HANDLE_MAGIC 0x4B43524Cu

typedef struct Handle {
  uint32_t magic;
  int number;
  int performed;
  const Transfer* transfer; /* the poll's script */
  OptionSlot slots[RULE_COUNT];
  int unknown_option; /* the first option outside the table, or 0 */
} Handle;

static TransportScript g_script;
static int g_loaded;
static FILE* g_recording;
static size_t g_next_transfer;
static int g_init_count;

static void Line(const TextBuffer* text) {
  TextWriteLine(g_recording, text);
}

/* A wrong option or a broken script ends the run: the FAIL line goes to
 * the recording and to stderr, and the process exits with status 3. */
static void Fail(const char* what, const char* detail) {
  TextBuffer text;
  TextInit(&text);
  TextAppend(&text, "curl FAIL ");
  TextAppend(&text, what);
  if (detail != NULL) TextAppend(&text, detail);
  if (g_recording != NULL) Line(&text);
  fprintf(stderr, "libcurl stand-in: FAIL %s%s\n", what, detail != NULL ? detail : "");
  fflush(stderr);
  TextFree(&text);
  exit(3);
}

static void Load(void) {
  const char* script_path = getenv("KALVENOR_CURL_SCRIPT");
  const char* recording_path = getenv("KALVENOR_CURL_RECORDING");
  char error[512];
  if (g_loaded) return;
  g_loaded = 1;
  if (recording_path == NULL || (g_recording = fopen(recording_path, "ab")) == NULL) {
    Fail("cannot append to the recording named by KALVENOR_CURL_RECORDING", NULL);
  }
  if (script_path == NULL) Fail("KALVENOR_CURL_SCRIPT names no script", NULL);
  if (TransportScriptLoad(script_path, &g_script, error, sizeof error) != 0) Fail(error, NULL);
}

static Handle* CheckHandle(void* pointer, const char* function) {
  Handle* handle = (Handle*)pointer;
  if (handle == NULL || handle->magic != HANDLE_MAGIC) Fail(function, " got a handle it never gave out");
  return handle;
}

STANDIN_API void* curl_easy_init(void) {
  TextBuffer text;
  const Transfer* transfer;
  Handle* handle;
  Load();
  ++g_init_count;
  if (g_next_transfer >= g_script.transfer_count) Fail("curl_easy_init: the script has no further transfer", NULL);
  transfer = &g_script.transfers[g_next_transfer];
  TextInit(&text);
  TextAppend(&text, "curl init #");
  TextAppendInt(&text, g_init_count);
  if (transfer->init_fails) {
    ++g_next_transfer;
    TextAppend(&text, " -> NULL");
    Line(&text);
    TextFree(&text);
    return NULL;
  }
  Line(&text);
  TextFree(&text);
  handle = (Handle*)calloc(1, sizeof *handle);
  if (handle == NULL) Fail("out of memory", NULL);
  handle->magic = HANDLE_MAGIC;
  handle->number = g_init_count;
  handle->transfer = transfer;
  ++g_next_transfer;
  return handle;
}

static int FindRule(int option) {
  size_t i;
  for (i = 0; i < RULE_COUNT; ++i) {
    if (kRules[i].number == option) return (int)i;
  }
  return -1;
}

static char* Copy(const char* text) {
  const size_t size = strlen(text) + 1;
  char* copy = (char*)malloc(size);
  if (copy == NULL) Fail("out of memory", NULL);
  memcpy(copy, text, size);
  return copy;
}

STANDIN_API int curl_easy_setopt(void* pointer, int option, ...) {
  Handle* handle = CheckHandle(pointer, "curl_easy_setopt");
  const int rule = FindRule(option);
  TextBuffer text;
  va_list args;
  TextInit(&text);
  TextAppend(&text, "curl setopt ");
  TextAppendInt(&text, option);
  TextAppend(&text, " ");
  TextAppend(&text, rule >= 0 ? kRules[rule].name : "(unknown)");
  TextAppend(&text, " ");
  va_start(args, option);
  if (option < 10000) {
    const long value = va_arg(args, long);
    TextAppendInt(&text, value);
    if (rule >= 0) handle->slots[rule].number = value;
  } else if (option < 20000 || option >= 40000) {
    void* value = va_arg(args, void*);
    if (rule >= 0 && kRules[rule].kind == VALUE_TEXT) {
      OptionSlot* slot = &handle->slots[rule];
      TextAppendQuotedString(&text, (const char*)value);
      free(slot->text_copy);
      slot->text = (const char*)value;
      slot->text_copy = value != NULL ? Copy((const char*)value) : NULL;
    } else {
      TextAppend(&text, value != NULL ? "pointer" : "NULL");
      if (rule >= 0) handle->slots[rule].data = value;
    }
  } else if (option < 30000) {
    void (*value)(void) = va_arg(args, void (*)(void));
    TextAppend(&text, value != NULL ? "function" : "NULL");
    if (rule >= 0) handle->slots[rule].function = value;
  } else {
    const long long value = va_arg(args, long long);
    TextAppendInt(&text, value);
  }
  va_end(args);
  Line(&text);
  TextFree(&text);
  if (rule >= 0) {
    ++handle->slots[rule].times_set;
  } else if (handle->unknown_option == 0) {
    handle->unknown_option = option;
  }
  return CURLE_OK;
}

static void FailOption(const char* name, const char* what) {
  char detail[160];
  snprintf(detail, sizeof detail, "%s %s", name, what);
  Fail("option ", detail);
}

static void CheckText(const OptionSlot* slot, const char* name, const char* expected,
                      size_t expected_size) {
  if (slot->text == NULL) {
    FailOption(name, "is NULL");
    return;
  }
  if (strcmp(slot->text, slot->text_copy) != 0) {
    FailOption(name, "changed between curl_easy_setopt and curl_easy_perform");
  }
  if (strlen(slot->text_copy) != expected_size || memcmp(slot->text_copy, expected, expected_size) != 0) {
    TextBuffer text;
    TextInit(&text);
    TextAppend(&text, "is ");
    TextAppendQuotedString(&text, slot->text_copy);
    TextAppend(&text, ", the script expects ");
    TextAppendQuoted(&text, expected, expected_size);
    FailOption(name, text.data);
    TextFree(&text);
  }
}

/* Every option the module set, against the table and the script. */
static void CheckOptions(const Handle* handle) {
  size_t i;
  if (handle->unknown_option != 0) {
    char number[24];
    snprintf(number, sizeof number, "%d", handle->unknown_option);
    FailOption(number, "is not among the options the module sets");
  }
  for (i = 0; i < RULE_COUNT; ++i) {
    const OptionRule* rule = &kRules[i];
    const OptionSlot* slot = &handle->slots[i];
    if (i == RULE_USERPWD && g_script.userpwd_none) {
      if (slot->times_set != 0) FailOption(rule->name, "is set, but the user name is empty");
      continue;
    }
    if (slot->times_set == 0) FailOption(rule->name, "was not set");
    if (slot->times_set > 1) FailOption(rule->name, "was set more than once");
    switch (rule->kind) {
      case VALUE_LONG:
        if (slot->number != rule->expected) {
          char what[80];
          snprintf(what, sizeof what, "is %ld, must be %ld", slot->number, rule->expected);
          FailOption(rule->name, what);
        }
        break;
      case VALUE_TEXT:
        if (i == RULE_URL) {
          CheckText(slot, rule->name, g_script.url, g_script.url_size);
        } else {
          CheckText(slot, rule->name, g_script.userpwd, g_script.userpwd_size);
        }
        break;
      case VALUE_DATA:
        if (slot->data == NULL) FailOption(rule->name, "is NULL");
        break;
      case VALUE_FUNCTION:
        if (slot->function == NULL) FailOption(rule->name, "is NULL");
        break;
    }
  }
}

static char* Bytes(const TransferStep* step) {
  char* copy = (char*)malloc(step->size + 1);
  if (copy == NULL) Fail("out of memory", NULL);
  memcpy(copy, step->data, step->size);
  copy[step->size] = '\0';
  return copy;
}

static void CheckUnchanged(const TransferStep* step, const char* copy, const char* callback) {
  if (memcmp(copy, step->data, step->size) != 0) Fail(callback, " changed the bytes it was given");
}

/* Replays one step; returns the code that ends the transfer, or -1 to go
 * on with the next step. */
static int Replay(Handle* handle, const TransferStep* step) {
  TextBuffer text;
  int code = -1;
  TextInit(&text);
  if (step->kind == STEP_DEBUG) {
    DebugCallback debug;
    char* copy = Bytes(step);
    int answer;
    memcpy(&debug, &handle->slots[RULE_DEBUGFUNCTION].function, sizeof debug);
    answer = debug(handle, step->info_type, copy, step->size, handle->slots[RULE_DEBUGDATA].data);
    CheckUnchanged(step, copy, "the debug callback");
    free(copy);
    TextAppend(&text, "curl debug ");
    TextAppend(&text, InfoTypeName(step->info_type));
    TextAppend(&text, " length=");
    TextAppendUnsigned(&text, step->size);
    TextAppend(&text, " -> ");
    TextAppendInt(&text, answer);
  } else if (step->kind == STEP_WRITE) {
    WriteCallback write;
    char* copy = Bytes(step);
    size_t taken;
    memcpy(&write, &handle->slots[RULE_WRITEFUNCTION].function, sizeof write);
    taken = write(copy, 1, step->size, handle->slots[RULE_WRITEDATA].data);
    CheckUnchanged(step, copy, "the write callback");
    free(copy);
    TextAppend(&text, "curl write size=1 nmemb=");
    TextAppendUnsigned(&text, step->size);
    TextAppend(&text, " -> ");
    TextAppendUnsigned(&text, taken);
    if (taken != step->size) code = CURLE_WRITE_ERROR;
  } else {
    ProgressCallback progress;
    int answer;
    memcpy(&progress, &handle->slots[RULE_PROGRESSFUNCTION].function, sizeof progress);
    answer = progress(handle->slots[RULE_PROGRESSDATA].data, step->counts[0], step->counts[1], step->counts[2],
                      step->counts[3]);
    TextAppend(&text, "curl progress -> ");
    TextAppendInt(&text, answer);
    if (answer != 0) code = CURLE_ABORTED_BY_CALLBACK;
  }
  Line(&text);
  TextFree(&text);
  return code;
}

STANDIN_API int curl_easy_perform(void* pointer) {
  Handle* handle = CheckHandle(pointer, "curl_easy_perform");
  const Transfer* transfer = handle->transfer;
  TextBuffer text;
  int code = -1;
  size_t i;
  if (handle->performed) Fail("curl_easy_perform was called twice on one handle", NULL);
  handle->performed = 1;
  TextInit(&text);
  TextAppend(&text, "curl perform #");
  TextAppendInt(&text, handle->number);
  Line(&text);
  CheckOptions(handle);
  for (i = 0; i < transfer->step_count && code < 0; ++i) code = Replay(handle, &transfer->steps[i]);
  if (code < 0) code = transfer->result;
  TextClear(&text);
  TextAppend(&text, "curl perform #");
  TextAppendInt(&text, handle->number);
  TextAppend(&text, " -> ");
  TextAppendInt(&text, code);
  Line(&text);
  TextFree(&text);
  return code;
}

STANDIN_API void curl_easy_cleanup(void* pointer) {
  Handle* handle = CheckHandle(pointer, "curl_easy_cleanup");
  TextBuffer text;
  size_t i;
  TextInit(&text);
  TextAppend(&text, "curl cleanup #");
  TextAppendInt(&text, handle->number);
  Line(&text);
  TextFree(&text);
  if (!handle->performed) Fail("a handle was released without a transfer", NULL);
  for (i = 0; i < RULE_COUNT; ++i) free(handle->slots[i].text_copy);
  handle->magic = 0;
  free(handle);
}
